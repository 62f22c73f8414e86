#pragma once

#include <cstddef>
#include <cstdint>

#include "backends/wayland_common/WaylandConnection.h"
#include "platform/ScreenReader.h"

// Reads KWin's screen through its ScreenShot2 D-Bus interface: one CaptureArea of the part of the
// wanted region that lies on the outputs, its pixels handed over through a pipe. Points outside
// every output answer all bits set. The outputs come from the Wayland connection.
class TKdeScreenReader : public IScreenReader {
 public:
  // Raises Exception when there is no session bus or KWin offers no ScreenShot2 on it.
  explicit TKdeScreenReader(TWaylandConnection& connection);

  // The output whose rectangle holds the layout's origin; else the first output.
  TRect PrimaryScreen() override;
  // The bounding box of every output.
  TRect Desktop() override;
  // Raises Exception when KWin refuses the capture (a program not allowed to take screenshots),
  // does not deliver it in time, answers in a form not understood, or for an area too large.
  TScreenSnapshot Snapshot(const TRect& area) override;

  // The largest area Snapshot holds, in pixels (256 MB of colour values).
  static constexpr std::size_t MaxPixels = std::size_t{1} << 26;

 private:
  TWaylandConnection& connection_;
};
