#include "backends/wayland_portal/PipeWireScreenReader.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>

#include <chrono>
#include <cstring>

#include "platform/Exception.h"

namespace {

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
  static_cast<TPipeWireScreenReader*>(data)->FormatChanged(id, param);
}

void OnProcess(void* data) {
  static_cast<TPipeWireScreenReader*>(data)->Process();
}

void OnRemoveBuffer(void* data, pw_buffer* buffer) {
  static_cast<TPipeWireScreenReader*>(data)->BufferRemoved(buffer);
}

pw_stream_events StreamEvents() {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.param_changed = OnParamChanged;
  events.process = OnProcess;
  events.remove_buffer = OnRemoveBuffer;
  return events;
}

const pw_stream_events kStreamEvents = StreamEvents();

// A pixel as a 0x00BBGGRR colour value.
uint32_t ToColorValue(uint32_t format, const uint8_t* pixel) {
  if (format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA) {
    return uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16;
  }
  // BGRx, BGRA: bytes blue, green, red
  return uint32_t{pixel[2]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[0]} << 16;
}

}  // namespace

TPipeWireScreenReader::TPipeWireScreenReader(IRemoteSession& session)
    : session_(session), listener_(sizeof(spa_hook)) {
  pw_init(nullptr, nullptr);
  loop_ = pw_thread_loop_new("zem-screen", nullptr);
  if (!loop_) throw Exception("Cannot read the screen: no PipeWire loop");
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (!context_) {
    pw_thread_loop_destroy(loop_);
    throw Exception("Cannot read the screen: no PipeWire context");
  }
  if (pw_thread_loop_start(loop_) < 0) {
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
    throw Exception("Cannot read the screen: the PipeWire thread did not start");
  }
  pw_thread_loop_lock(loop_);
  const int fd = session_.OpenPipeWire();
  core_ = fd >= 0 ? pw_context_connect_fd(context_, fd, nullptr, 0)
                  : pw_context_connect(context_, nullptr, 0);
  if (core_) {
    stream_ = pw_stream_new(core_, "ZEM screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                              "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  }
  if (stream_) {
    pw_stream_add_listener(stream_, reinterpret_cast<spa_hook*>(listener_.data()), &kStreamEvents,
                           this);
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle minSize{1, 1}, defaultSize{1280, 1024}, maxSize{16384, 16384};
    const spa_fraction minRate{0, 1}, defaultRate{30, 1}, maxRate{240, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    if (pw_stream_connect(
            stream_, PW_DIRECTION_INPUT, session_.Stream().node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1) < 0) {
      pw_stream_destroy(stream_);
      stream_ = nullptr;
    }
  }
  pw_thread_loop_unlock(loop_);
  if (!stream_) {
    pw_thread_loop_stop(loop_);
    if (core_) pw_core_disconnect(core_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
    throw Exception(core_ ? "Cannot read the screen: the PipeWire stream did not connect"
                          : "Cannot read the screen: PipeWire does not answer");
  }
}

TPipeWireScreenReader::~TPipeWireScreenReader() {
  pw_thread_loop_lock(loop_);
  if (held_) pw_stream_queue_buffer(stream_, held_);
  pw_stream_destroy(stream_);
  pw_core_disconnect(core_);
  pw_thread_loop_unlock(loop_);
  pw_thread_loop_stop(loop_);
  pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
}

void TPipeWireScreenReader::FormatChanged(uint32_t id, const spa_pod* param) {
  if (param == nullptr || id != SPA_PARAM_Format) return;
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  format_ = info.format;
  width_ = static_cast<int32_t>(info.size.width);
  height_ = static_cast<int32_t>(info.size.height);
}

void TPipeWireScreenReader::Process() {
  // Only the newest of the frames that are waiting matters.
  pw_buffer* newest = nullptr;
  while (pw_buffer* next = pw_stream_dequeue_buffer(stream_)) {
    if (newest) pw_stream_queue_buffer(stream_, newest);
    newest = next;
  }
  if (!newest) return;
  const spa_data& data = newest->buffer->datas[0];
  if (data.data == nullptr || data.chunk == nullptr || data.chunk->size == 0) {
    pw_stream_queue_buffer(stream_, newest);
    return;
  }
  pw_buffer* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = held_;
    held_ = newest;
    haveFrame_ = true;
  }
  arrived_.notify_all();
  if (previous) pw_stream_queue_buffer(stream_, previous);
}

void TPipeWireScreenReader::BufferRemoved(pw_buffer* buffer) {
  // The stream takes its buffers back when it renegotiates: the held frame goes with its buffer.
  std::lock_guard<std::mutex> lock(mutex_);
  if (buffer != held_) return;
  held_ = nullptr;
  haveFrame_ = false;
}

bool TPipeWireScreenReader::WaitForFrame(int limitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return haveFrame_; });
}

TRect TPipeWireScreenReader::PrimaryScreen() {
  return session_.Stream().area;
}

TRect TPipeWireScreenReader::Desktop() {
  return session_.Stream().area;
}

TScreenSnapshot TPipeWireScreenReader::Snapshot(const TRect& area) {
  TScreenSnapshot snapshot{
      area, std::vector<uint32_t>(static_cast<size_t>(std::max(0, area.Width())) *
                                      static_cast<size_t>(std::max(0, area.Height())),
                                  CLR_INVALID)};
  WaitForFrame();
  const TRect monitor = session_.Stream().area;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!haveFrame_ || held_ == nullptr) return snapshot;
  const spa_data& data = held_->buffer->datas[0];
  const int32_t stride = data.chunk->stride > 0 ? data.chunk->stride : width_ * 4;
  const auto* bytes = static_cast<const uint8_t*>(data.data) + data.chunk->offset;
  // Rows the chunk really holds; the frame may also be smaller than the monitor while a new size
  // is on its way.
  const int32_t rows = stride > 0 ? std::min<int64_t>(height_, data.chunk->size / stride) : 0;
  const TRect shown{monitor.left, monitor.top, monitor.left + std::min(monitor.Width(), width_),
                    monitor.top + std::min(monitor.Height(), rows)};
  for (int32_t y = area.top; y < area.bottom; ++y) {
    if (y < shown.top || y >= shown.bottom) continue;
    const int32_t left = std::max(area.left, shown.left), right = std::min(area.right, shown.right);
    if (left >= right) continue;
    const uint8_t* source = bytes + static_cast<size_t>(y - monitor.top) * stride +
                            static_cast<size_t>(left - monitor.left) * 4;
    uint32_t* target = snapshot.pixels.data() + static_cast<size_t>(y - area.top) * area.Width() +
                       (left - area.left);
    for (int32_t x = left; x < right; ++x, source += 4) *target++ = ToColorValue(format_, source);
  }
  return snapshot;
}
