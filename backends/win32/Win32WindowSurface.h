#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classlib/Form.h"
#include "classlib/Menu.h"
#include "platform/Application.h"
#include "platform/WindowSurface.h"

// The main window on Win32: a frameless (WS_POPUP) topmost window with the native menu bar at its
// top, a caption strip below it (caption, link status, close button) that together make the
// TForm::FrameTop band, and TForm::FrameSide borders. The middle is cut away with SetWindowRgn, so
// the desktop shows through it and clicks in it reach what lies beneath.
//
// Dragging the caption strip moves the window and dragging a border resizes it; the outcome goes
// back to the model as TForm::UserMoved and TForm::UserResized. The menu bar is built from the
// TMenuItem tree (captions with their "&" accelerators, check marks, enabled states) and follows
// its changes; a click runs the item's handler.
class TWin32WindowSurface : public IWindowSurface {
 public:
  // The window class's name, by which helpers find the window.
  static constexpr const wchar_t* kClassName = L"ZemFrameWindow";

  // Errors that leave a menu handler are shown with the application's standard display.
  explicit TWin32WindowSurface(IApplication& application);
  ~TWin32WindowSurface() override;

  TWin32WindowSurface(const TWin32WindowSurface&) = delete;
  TWin32WindowSurface& operator=(const TWin32WindowSurface&) = delete;

  void Attach(TForm& form, TMenuItem& menuRoot);
  // Forgets the form and the menu tree (before they go).
  void Detach();

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetShape(const TWindowShape& shape) override;
  void SetVisible(bool visible) override;
  void MakeTopmost() override;
  void SetCaption(const std::string& caption) override;
  void SetStatusText(const std::string& text) override;

  // The close button and WM_CLOSE; the program binds it to the application's Terminate.
  std::function<void()> OnClose;
  // WM_ENDSESSION: the user logs off or the system shuts down.
  std::function<void()> OnEndSession;

  void* Handle() const { return window_; }
  const std::string& StatusText() const { return status_; }

  // Window procedure's work; public for the procedure only.
  intptr_t HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

 private:
  enum class TDrag { None, Move, Resize };
  void Guarded(const std::function<void()>& call);
  void BuildMenu(TMenuItem& root);
  void Paint();
  void ReportGeometry();
  // Window-coordinate layout of the band.
  int MenuBarHeight() const;
  TRect CaptionStrip() const;
  TRect CloseButton() const;

  IApplication& application_;
  void* window_ = nullptr;  // HWND
  void* menu_ = nullptr;    // HMENU of the bar
  TForm* form_ = nullptr;
  std::vector<TMenuItem*> commands_;  // menu command id - 1 -> item
  std::string caption_;
  std::string status_;
  bool applying_ = false;  // inside a change the model asked for
  TDrag drag_ = TDrag::None;
  unsigned dragEdges_ = 0;
  TPoint dragStart_;
  TRect dragStartBounds_;
};
