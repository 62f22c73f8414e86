#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Types.h"
#include "platform/WindowSurface.h"

// The main window's state: position, client size, visibility and shape. The window draws a frame of
// its own, so the outer size is always the client size plus that frame. Every change of size runs
// OnResize before the setter returns.
class TForm {
 public:
  static constexpr int32_t FrameSide = 4;  // left, right and bottom border
  static constexpr int32_t FrameTop = 43;  // band above the client area: caption strip and menu bar

  explicit TForm(IWindowSurface& surface) : surface_(surface) {}

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  // The client size comes from the settings file and the handheld's nudges unchecked, so the
  // outer size wraps rather than overflows.
  int32_t Width() const { return WrappingSum(clientWidth_, 2 * FrameSide); }
  int32_t Height() const { return WrappingSum(clientHeight_, FrameTop + FrameSide); }
  int32_t ClientWidth() const { return clientWidth_; }
  int32_t ClientHeight() const { return clientHeight_; }
  bool Visible() const { return visible_; }
  const std::string& Caption() const { return caption_; }
  const TWindowShape& Shape() const { return shape_; }

  void SetLeft(int32_t left);
  void SetTop(int32_t top);
  void SetWidth(int32_t width) { SetClientWidth(WrappingSum(width, -2 * FrameSide)); }
  void SetHeight(int32_t height) { SetClientHeight(WrappingSum(height, -FrameTop - FrameSide)); }
  void SetClientWidth(int32_t width);
  void SetClientHeight(int32_t height);
  void SetVisible(bool visible);
  void SetCaption(const std::string& caption);
  void SetShape(const TWindowShape& shape);
  void SetStatusText(const std::string& text) { surface_.SetStatusText(text); }
  void MakeTopmost() { surface_.MakeTopmost(); }

  // The backend reports a move or resize made by the user (dragging the caption or the borders).
  void UserMoved(int32_t left, int32_t top);
  void UserResized(int32_t width, int32_t height);

  std::function<void()> OnResize;

 private:
  void PushBounds();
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
