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

// The desktop backend's side of the main window: it shows what the form model tells it.
class IWindowSurface {
 public:
  virtual ~IWindowSurface() = default;
  // Outer rectangle of the window, in desktop pixels.
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual void SetShape(const TWindowShape& shape) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Keeps the window above all ordinary windows.
  virtual void MakeTopmost() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // A line of text about the link, shown in the window's band.
  virtual void SetStatusText(const std::string& text) = 0;
};
