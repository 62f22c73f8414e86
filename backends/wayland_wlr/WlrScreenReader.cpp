#include "backends/wayland_wlr/WlrScreenReader.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Exception.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

struct TWlrScreenReader::TBuffer {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  std::size_t size = 0;
  void* data = MAP_FAILED;
  wl_buffer* buffer = nullptr;

  ~TBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (data != MAP_FAILED) munmap(data, size);
  }
};

namespace {

constexpr uint32_t kYInvert = 1;  // the frame's flags: the rows come bottom first
constexpr auto kCopyLimit = std::chrono::seconds(3);

TScreenSnapshot BlankSnapshot(const TRect& area) {
  const int64_t width = int64_t{area.right} - area.left;
  const int64_t height = int64_t{area.bottom} - area.top;
  TScreenSnapshot snapshot;
  if (width <= 0 || height <= 0) {
    snapshot.area = {area.left, area.top, area.left, area.top};
    return snapshot;
  }
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > TWlrScreenReader::MaxPixels) {
    throw Exception("Cannot read a screen area of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels: it is too large");
  }
  snapshot.area = area;
  snapshot.pixels.assign(static_cast<std::size_t>(width * height), CLR_INVALID);
  return snapshot;
}

// A 32-bit pixel of the buffer as a 0x00BBGGRR colour value; the formats compositors offer for
// screen copies, read as native 32-bit words.
uint32_t ToColorValue(uint32_t format, uint32_t pixel) {
  switch (format) {
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
      return pixel & 0x00FFFFFF;
    default:  // XRGB8888, ARGB8888
      return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
  }
}

bool IsSupportedFormat(uint32_t format) {
  return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
         format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

// What one copy has told so far.
struct TCopy {
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool offered = false;
  uint32_t flags = 0;
  bool ready = false;
  bool failed = false;
};

void OnBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
              uint32_t height, uint32_t stride) {
  auto* copy = static_cast<TCopy*>(data);
  copy->format = format;
  copy->width = width;
  copy->height = height;
  copy->stride = stride;
  copy->offered = true;
}

void OnFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<TCopy*>(data)->flags = flags;
}

void OnReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<TCopy*>(data)->ready = true;
}

void OnFailed(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<TCopy*>(data)->failed = true;
}

const zwlr_screencopy_frame_v1_listener kFrameListener = {OnBuffer, OnFlags, OnReady, OnFailed};

}  // namespace

TWlrScreenReader::TWlrScreenReader(TWaylandConnection& connection) : connection_(connection) {
  if (connection_.Version(zwlr_screencopy_manager_v1_interface) == 0 || !connection_.Shm()) {
    throw Exception("The Wayland compositor offers no screen copy: the screen cannot be read");
  }
  manager_ = connection_.Bind<zwlr_screencopy_manager_v1>(zwlr_screencopy_manager_v1_interface, 1);
}

TWlrScreenReader::~TWlrScreenReader() {
  buffer_.reset();
  zwlr_screencopy_manager_v1_destroy(manager_);
  connection_.Flush();
}

TRect TWlrScreenReader::Desktop() {
  TRect box;
  bool first = true;
  for (const auto& output : connection_.Outputs()) {
    const TRect bounds = output->Bounds();
    if (bounds.Width() <= 0 || bounds.Height() <= 0) continue;
    box = first ? bounds
                : TRect{std::min(box.left, bounds.left), std::min(box.top, bounds.top),
                        std::max(box.right, bounds.right), std::max(box.bottom, bounds.bottom)};
    first = false;
  }
  return box;
}

TRect TWlrScreenReader::PrimaryScreen() {
  const auto& outputs = connection_.Outputs();
  for (const auto& output : outputs) {
    if (output->Bounds().Contains(0, 0)) return output->Bounds();
  }
  return outputs.empty() ? TRect{} : outputs.front()->Bounds();
}

TScreenSnapshot TWlrScreenReader::Snapshot(const TRect& area) {
  TScreenSnapshot snapshot = BlankSnapshot(area);
  if (snapshot.pixels.empty()) return snapshot;
  // Outputs may have changed: handle what the compositor has said meanwhile.
  connection_.DispatchAvailable();
  if (connection_.Lost()) {
    throw Exception("Cannot read the screen: " + connection_.LostReason());
  }
  for (const auto& output : connection_.Outputs()) {
    const TRect clip = Intersection(snapshot.area, output->Bounds());
    if (clip.Width() > 0) CopyOutput(*output, clip, snapshot);
  }
  return snapshot;
}

void TWlrScreenReader::CopyOutput(const TWaylandOutput& output, const TRect& clip,
                                  TScreenSnapshot& snapshot) {
  TCopy copy;
  zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output_region(
      manager_, 0, output.output, clip.left - output.x, clip.top - output.y, clip.Width(),
      clip.Height());
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &copy);
  const bool offered =
      connection_.DispatchUntil([&copy] { return copy.offered || copy.failed; }, kCopyLimit);
  if (!offered || copy.failed || !IsSupportedFormat(copy.format) || copy.width == 0 ||
      copy.height == 0 || copy.stride < copy.width * 4) {
    zwlr_screencopy_frame_v1_destroy(frame);
    throw Exception(connection_.Lost() ? "Cannot read the screen: " + connection_.LostReason()
                                       : "Cannot read the screen: the compositor refused the copy");
  }
  TBuffer& buffer = BufferFor(copy.format, copy.width, copy.height, copy.stride);
  zwlr_screencopy_frame_v1_copy(frame, buffer.buffer);
  const bool done =
      connection_.DispatchUntil([&copy] { return copy.ready || copy.failed; }, kCopyLimit);
  zwlr_screencopy_frame_v1_destroy(frame);
  connection_.Flush();
  if (!done || copy.failed) {
    throw Exception(connection_.Lost() ? "Cannot read the screen: " + connection_.LostReason()
                                       : "Cannot read the screen: the compositor's copy failed");
  }

  // The buffer holds the region in the output's pixels; at a scale above 1 each layout point
  // takes the buffer pixel at its place.
  const auto* base = static_cast<const uint8_t*>(buffer.data);
  const std::size_t snapshotWidth = static_cast<std::size_t>(snapshot.area.Width());
  const bool sameSize = copy.width == static_cast<uint32_t>(clip.Width()) &&
                        copy.height == static_cast<uint32_t>(clip.Height());
  for (int32_t row = 0; row < clip.Height(); ++row) {
    uint32_t sourceRow = sameSize ? static_cast<uint32_t>(row)
                                  : static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(row)} *
                                                          copy.height / clip.Height());
    if (copy.flags & kYInvert) sourceRow = copy.height - 1 - sourceRow;
    const auto* in = reinterpret_cast<const uint32_t*>(base + std::size_t{sourceRow} * copy.stride);
    uint32_t* out = snapshot.pixels.data() +
                    static_cast<std::size_t>(clip.top - snapshot.area.top + row) * snapshotWidth +
                    static_cast<std::size_t>(clip.left - snapshot.area.left);
    for (int32_t column = 0; column < clip.Width(); ++column) {
      const uint32_t source = sameSize
                                  ? static_cast<uint32_t>(column)
                                  : static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(column)} *
                                                          copy.width / clip.Width());
      out[column] = ToColorValue(copy.format, in[source]);
    }
  }
}

TWlrScreenReader::TBuffer& TWlrScreenReader::BufferFor(uint32_t format, uint32_t width,
                                                       uint32_t height, uint32_t stride) {
  if (buffer_ && buffer_->format == format && buffer_->width == width &&
      buffer_->height == height && buffer_->stride == stride) {
    return *buffer_;
  }
  buffer_.reset();
  auto buffer = std::make_unique<TBuffer>();
  buffer->format = format;
  buffer->width = width;
  buffer->height = height;
  buffer->stride = stride;
  buffer->size = std::size_t{stride} * height;
  const int fd = memfd_create("zem-screen", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(buffer->size)) != 0) {
    const std::string reason = std::strerror(errno);
    if (fd >= 0) close(fd);
    throw Exception("Cannot read the screen: no memory to share (" + reason + ")");
  }
  buffer->data = mmap(nullptr, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (buffer->data == MAP_FAILED) {
    const std::string reason = std::strerror(errno);
    close(fd);
    throw Exception("Cannot read the screen: no memory to share (" + reason + ")");
  }
  wl_shm_pool* pool = wl_shm_create_pool(connection_.Shm(), fd, static_cast<int32_t>(buffer->size));
  buffer->buffer =
      wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                static_cast<int32_t>(stride), format);
  wl_shm_pool_destroy(pool);
  close(fd);
  buffer_ = std::move(buffer);
  return *buffer_;
}
