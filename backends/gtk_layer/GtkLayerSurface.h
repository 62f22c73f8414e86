#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "classlib/Form.h"
#include "classlib/Menu.h"
#include "platform/Application.h"
#include "platform/WindowSurface.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventMotion GdkEventMotion;
typedef struct _cairo cairo_t;
typedef struct _GSource GSource;
class TGtkMenuBar;

// The main window on a Wayland compositor with the layer shell (wlroots, KWin): a GTK 3 layer
// surface on the overlay layer, anchored at the output's top-left corner, its margins the form's
// Left and Top. So the compositor puts it exactly where the form says, above ordinary windows,
// without tiling it. The hole is cut out of the surface's input region and painted clear: it is
// see-through and click-through to the window below.
//
// It draws the frame of TFrameWindow: a band of TForm::FrameTop pixels with the caption strip
// (caption, status text, close cross) and the menu bar, borders of TForm::FrameSide pixels.
// Dragging the caption strip moves it, dragging a border resizes it; either goes back to the model
// as TForm::UserMoved and TForm::UserResized.
//
// GTK's events come through the default GLib main context, which the application's event loop
// runs (Qt's loop does, on the main thread): no loop of its own. While userInputAllowed answers
// false (a long operation is in progress, a message box is open, the program is ending) clicks and
// keys on the window are dropped, so that no menu command runs in the middle.
class TGtkLayerSurface : public IWindowSurface {
 public:
  // Opens GTK on the compositor at WAYLAND_DISPLAY. Raises Exception when GTK cannot open it or
  // the compositor has no layer shell.
  TGtkLayerSurface(IApplication& application, std::function<bool()> userInputAllowed);
  ~TGtkLayerSurface() override;

  TGtkLayerSurface(const TGtkLayerSurface&) = delete;
  TGtkLayerSurface& operator=(const TGtkLayerSurface&) = delete;

  // Binds the window to the program's form and builds the menu bar from menuRoot's children.
  void Attach(TForm& form, TMenuItem& menuRoot);

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetShape(const TWindowShape& shape) override;
  void SetVisible(bool visible) override;
  void MakeTopmost() override;
  void SetCaption(const std::string& caption) override;
  void SetStatusText(const std::string& text) override;

  // Called when the user clicks the close cross; the program binds it to Terminate.
  std::function<void()> OnClose;
  // Called once when GTK's connection to the compositor is lost; the window is dead from then on.
  std::function<void()> OnConnectionLost;

  // The outer rectangle after dragging the given edges of start by (dx, dy), no smaller than
  // minimum. Edges: bit 0 left, 1 top, 2 right, 3 bottom.
  static TRect ResizedBounds(const TRect& start, unsigned edges, int32_t dx, int32_t dy,
                             TSize minimum);

  // GTK's side (signal handlers).
  bool UserInputAllowed() const;
  bool ButtonPressed(const GdkEventButton& event);
  bool ButtonReleased(const GdkEventButton& event);
  bool PointerMoved(const GdkEventMotion& event);
  void DrawFrame(cairo_t* cr);
  void DrawCaptionStrip(cairo_t* cr);
  void ConnectionLost();

 private:
  enum class TDrag { None, Move, Resize, Close };

  unsigned EdgesAt(int32_t x, int32_t y) const;
  void ApplyBounds();
  void LayOut();
  void ApplyInputRegion();
  void ReportBounds();
  void Guarded(const std::function<void()>& call);

  IApplication& application_;
  std::function<bool()> userInputAllowed_;
  GSource* connectionSource_ = nullptr;  // ours, in place of GDK's; none when GDK kept its own
  GSource* gdkSource_ = nullptr;         // GDK's, held and stopped
  bool lost_ = false;
  GtkWidget* window_ = nullptr;
  GtkWidget* layout_ = nullptr;
  GtkWidget* captionStrip_ = nullptr;
  GtkWidget* menuBarWidget_ = nullptr;
  std::unique_ptr<TGtkMenuBar> menu_;
  TForm* form_ = nullptr;

  TRect bounds_{0, 0, 1, 1};  // desktop coordinates, as last applied
  TWindowShape shape_;
  bool visible_ = false;
  std::string caption_;
  std::string status_;

  TDrag drag_ = TDrag::None;
  unsigned dragEdges_ = 0;
  double pressX_ = 0, pressY_ = 0;  // surface coordinates of the press
  TRect dragStart_;
};
