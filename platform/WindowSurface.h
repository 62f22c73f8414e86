#pragma once

#include <cstdint>
#include <string>

#include "platform/Types.h"

// The shape of a frame window: the outer rectangle minus the hole, in window coordinates.
struct TWindowShape {
  TRect outer;
  TRect hole;
  friend bool operator==(const TWindowShape&, const TWindowShape&) = default;
};

// The window's outer rectangle in desktop pixels: position of its top-left corner and size.
struct TBounds {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

// The desktop backend's side of the main window: it shows what the form model tells it.
class IWindowSurface {
 public:
  virtual ~IWindowSurface() = default;
  // The outer rectangle the window system can show that comes nearest to bounds. A window system
  // whose coordinates have a smaller range than the model's gives the bounds clamped to it; the
  // model then holds what the window really is.
  virtual TBounds Fit(const TBounds& bounds) const { return bounds; }
  // Outer rectangle of the window, in desktop pixels; always bounds that Fit gave.
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual void SetShape(const TWindowShape& shape) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Keeps the window above all ordinary windows.
  virtual void MakeTopmost() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // A line of text about the link, shown in the window's band.
  virtual void SetStatusText(const std::string& text) = 0;
};
