#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Types.h"
#include "platform/WindowSurface.h"

// The main window's state: position, client size, visibility and shape. The window draws a frame of
// its own, so the outer size is always the client size plus that frame. Every change of size runs
// OnResize before the setter returns.
//
// What a setter sets is what the getters give back at once: a request is not undone by the window
// system's later reports of earlier states. The model follows the window system only where it
// cannot show a value at all (Fit) and where the user moves or resizes the window (UserMoved,
// UserResized). No value from outside, however large, makes the arithmetic overflow: an outer size
// beyond the 32-bit range reads as the nearest value that is in it.
class TForm {
 public:
  static constexpr int32_t FrameSide = 4;  // left, right and bottom border
  static constexpr int32_t FrameTop = 43;  // band above the client area: caption strip and menu bar

  explicit TForm(IWindowSurface& surface) : surface_(surface) {}

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return OuterWidth(clientWidth_); }
  int32_t Height() const { return OuterHeight(clientHeight_); }
  int32_t ClientWidth() const { return clientWidth_; }
  int32_t ClientHeight() const { return clientHeight_; }
  bool Visible() const { return visible_; }
  const std::string& Caption() const { return caption_; }
  const TWindowShape& Shape() const { return shape_; }

  void SetLeft(int32_t left);
  void SetTop(int32_t top);
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  void SetClientWidth(int32_t width);
  void SetClientHeight(int32_t height);
  void SetVisible(bool visible);
  void SetCaption(const std::string& caption);
  void SetShape(const TWindowShape& shape);
  void SetStatusText(const std::string& text) { surface_.SetStatusText(text); }
  void MakeTopmost() { surface_.MakeTopmost(); }

  // The backend reports a move or resize made by the user (dragging the caption or the borders),
  // or a place or size that the window system gave instead of the one asked for: where the window
  // really is now, outer rectangle.
  void UserMoved(int32_t left, int32_t top);
  void UserResized(int32_t width, int32_t height);

  static int32_t OuterWidth(int32_t clientWidth);
  static int32_t OuterHeight(int32_t clientHeight);
  static int32_t ClientWidthOf(int32_t width);
  static int32_t ClientHeightOf(int32_t height);

  std::function<void()> OnResize;

 private:
  // Shows the window at the position and client size given; the model keeps them, except where
  // the surface cannot show them.
  void Place(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight);
  void Resized();

  IWindowSurface& surface_;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  bool visible_ = false;
  std::string caption_;
  TWindowShape shape_;
};
