#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "backends/wayland_common/WaylandConnection.h"
#include "platform/ScreenReader.h"

struct wl_buffer;
struct zwlr_screencopy_manager_v1;

// Reads the compositor's screen through wlroots' screen copy: one copy of the wanted region of each
// output it touches, taken by the compositor at one moment per output.
class TWlrScreenReader : public IScreenReader {
 public:
  // Raises Exception when the compositor offers no screen copy.
  explicit TWlrScreenReader(TWaylandConnection& connection);
  ~TWlrScreenReader() override;

  TWlrScreenReader(const TWlrScreenReader&) = delete;
  TWlrScreenReader& operator=(const TWlrScreenReader&) = delete;

  // The output whose rectangle holds the layout's origin; else the first output.
  TRect PrimaryScreen() override;
  // The bounding box of every output.
  TRect Desktop() override;
  // Raises Exception when the compositor refuses the copy or does not deliver it in time, or for
  // an area too large to hold.
  TScreenSnapshot Snapshot(const TRect& area) override;

  // The largest area Snapshot holds, in pixels (256 MB of colour values).
  static constexpr std::size_t MaxPixels = std::size_t{1} << 26;

  // A shared-memory buffer the compositor copies into, kept for the next copy of the same size.
  struct TBuffer;

 private:
  void CopyOutput(const TWaylandOutput& output, const TRect& clip, TScreenSnapshot& snapshot);
  TBuffer& BufferFor(uint32_t format, uint32_t width, uint32_t height, uint32_t stride);

  TWaylandConnection& connection_;
  zwlr_screencopy_manager_v1* manager_ = nullptr;
  std::unique_ptr<TBuffer> buffer_;
};
