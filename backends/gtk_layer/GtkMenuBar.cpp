/*
 * Mirrors a TMenuItem tree into GTK menu widgets and keeps them in step with the model. Build
 * clears the old widgets and walks the tree through AddItems, which records one TEntry per item
 * that is not a separator. Each such item's OnChange is hooked to redraw its entry by index.
 * Leaves also get an "activate" handler whose TActivation GLib frees when the handler goes.
 * Activated runs the model's Click when canClick allows it, then shows the model's state again.
 */
#include "backends/gtk_layer/GtkMenuBar.h"

#include <gtk/gtk.h>

#include "platform/Exception.h"

namespace {

// One per leaf handler; it belongs to the signal connection and FreeActivation deletes it.
struct TActivation {
  TGtkMenuBar* bar;
  TMenuItem* item;
};

void OnActivate(GtkMenuItem* widget, gpointer data) {
  auto* activation = static_cast<TActivation*>(data);
  activation->bar->Activated(GTK_WIDGET(widget), *activation->item);
}

void FreeActivation(gpointer data, GClosure*) {
  delete static_cast<TActivation*>(data);
}

}  // namespace

TGtkMenuBar::TGtkMenuBar(GtkWidget* bar, std::function<void(const std::exception&)> onError,
                         std::function<bool()> canClick)
    : bar_(bar), onError_(std::move(onError)), canClick_(std::move(canClick)) {}

TGtkMenuBar::~TGtkMenuBar() {
  Clear();
}

std::string TGtkMenuBar::MnemonicLabel(const std::string& caption) {
  std::string label;
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    // "Save &As_1 && more" becomes "Save _As__1 & more"; a single "&" at the end becomes "_".
    if (c == '&' && i + 1 < caption.size() && caption[i + 1] == '&') {
      label += '&';
      ++i;
    } else if (c == '&') {
      label += '_';
    } else if (c == '_') {
      label += "__";
    } else {
      label += c;
    }
  }
  return label;
}

void TGtkMenuBar::Build(TMenuItem& root) {
  Clear();
  AddItems(bar_, root);
  gtk_widget_show_all(bar_);
}

void TGtkMenuBar::Clear() {
  // The OnChange callbacks index into entries_, so they are cleared before the vector empties.
  for (const TEntry& entry : entries_) entry.item->OnChange = {};
  entries_.clear();
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar_));
  for (GList* child = children; child != nullptr; child = child->next) {
    gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  g_list_free(children);
}

void TGtkMenuBar::AddItems(GtkWidget* shell, TMenuItem& parent) {
  for (const auto& child : parent.Items()) {
    TMenuItem& item = *child;
    if (item.IsSeparator()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
      continue;
    }
    const std::string label = MnemonicLabel(item.Caption());
    TEntry entry{nullptr, &item, 0};
    // Top-level items and items with children become plain menu items; only leaves inside a
    // submenu become check items.
    if (!item.Items().empty() || shell == bar_) {
      entry.widget = gtk_menu_item_new_with_mnemonic(label.c_str());
      if (!item.Items().empty()) {
        GtkWidget* submenu = gtk_menu_new();
        AddItems(submenu, item);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry.widget), submenu);
      }
    } else {
      entry.widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
    }
    if (item.Items().empty()) {
      entry.handler =
          g_signal_connect_data(entry.widget, "activate", G_CALLBACK(OnActivate),
                                new TActivation{this, &item}, FreeActivation, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), entry.widget);
    entries_.push_back(entry);
    ShowState(entry);
    const size_t index = entries_.size() - 1;
    // The callback captures an index, not a pointer, because a later push_back may reallocate
    // entries_.
    item.OnChange = [this, index](const TMenuItem&) { ShowState(entries_[index]); };
  }
}

void TGtkMenuBar::Activated(GtkWidget* widget, TMenuItem& item) {
  if (!canClick_ || canClick_()) {
    try {
      item.Click();
    } catch (const std::exception& error) {
      if (onError_) onError_(error);
    } catch (...) {
      if (onError_) onError_(Exception("Unknown error."));
    }
  }
  // GTK has toggled the mark on its own; the model's state is the one to show.
  for (const TEntry& entry : entries_) {
    if (entry.widget == widget) ShowState(entry);
  }
}

void TGtkMenuBar::ShowState(const TEntry& entry) {
  gtk_widget_set_sensitive(entry.widget, entry.item->Enabled());
  if (!GTK_IS_CHECK_MENU_ITEM(entry.widget)) return;
  // Setting the mark activates the item in GTK: not a click of the user's.
  if (entry.handler != 0) g_signal_handler_block(entry.widget, entry.handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry.widget), entry.item->Checked());
  if (entry.handler != 0) g_signal_handler_unblock(entry.widget, entry.handler);
}
