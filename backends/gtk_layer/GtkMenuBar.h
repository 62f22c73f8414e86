#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "classlib/Menu.h"

typedef struct _GtkWidget GtkWidget;

// Shows a TMenuItem tree in a GtkMenuBar: the root's children are the bar's items. "&" in a
// caption marks the mnemonic, "-" is a separator, items with children are submenus. Leaves are
// check items whose mark shows only when the model's item is checked; marks and enabled states
// follow the model through each item's OnChange. A click runs TMenuItem::Click and then shows the
// model's state, so the handler, not GTK's own toggling, decides the check mark.
class TGtkMenuBar {
 public:
  // onError receives an error that left a click handler; canClick says whether a click may run a
  // command now (one that arrives while it answers false is ignored).
  TGtkMenuBar(GtkWidget* bar, std::function<void(const std::exception&)> onError,
              std::function<bool()> canClick);
  ~TGtkMenuBar();

  TGtkMenuBar(const TGtkMenuBar&) = delete;
  TGtkMenuBar& operator=(const TGtkMenuBar&) = delete;

  // Replaces whatever the bar showed with the tree under root.
  void Build(TMenuItem& root);

  // A caption with "&" marks as a GTK mnemonic label: "&" → "_", "&&" → "&", "_" → "__".
  static std::string MnemonicLabel(const std::string& caption);

  // GTK's side: a leaf was activated.
  void Activated(GtkWidget* widget, TMenuItem& item);

 private:
  struct TEntry {
    GtkWidget* widget;
    TMenuItem* item;
    unsigned long handler;  // the leaf's "activate" handler, 0 for submenus
  };

  void AddItems(GtkWidget* shell, TMenuItem& parent);
  void ShowState(const TEntry& entry);
  void Clear();

  GtkWidget* bar_;
  std::function<void(const std::exception&)> onError_;
  std::function<bool()> canClick_;
  std::vector<TEntry> entries_;
};
