#pragma once

#include <cstdint>
#include <string>

#include "platform/WindowSurface.h"

// A surface that shows nothing: for tests and for running without a window.
class TNullWindowSurface : public IWindowSurface {
 public:
  void SetBounds(int32_t, int32_t, int32_t, int32_t) override {}
  void SetShape(const TWindowShape&) override {}
  void SetVisible(bool) override {}
  void MakeTopmost() override {}
  void SetCaption(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
};
