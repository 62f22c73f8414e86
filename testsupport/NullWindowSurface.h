#pragma once

#include <cstdint>
#include <string>

#include "platform/WindowSurface.h"

// A surface that shows nothing: for tests and for running without a window. It keeps the band's
// text for tests to read.
class TNullWindowSurface : public IWindowSurface {
 public:
  void SetBounds(int32_t, int32_t, int32_t, int32_t) override {}
  void SetShape(const TWindowShape&) override {}
  void SetVisible(bool) override {}
  void MakeTopmost() override {}
  void SetCaption(const std::string&) override {}
  void SetStatusText(const std::string& text) override { statusText_ = text; }

  const std::string& StatusText() const { return statusText_; }

 private:
  std::string statusText_;
};
