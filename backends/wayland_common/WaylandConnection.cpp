#include "backends/wayland_common/WaylandConnection.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

TRect TWaylandOutput::Bounds() const {
  const int32_t s = scale > 0 ? scale : 1;
  return {x, y, x + pixelWidth / s, y + pixelHeight / s};
}

namespace {

void OnGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                const char*, const char*, int32_t) {
  auto* output = static_cast<TWaylandOutput*>(data);
  output->x = x;
  output->y = y;
}

void OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* output = static_cast<TWaylandOutput*>(data);
  output->pixelWidth = width;
  output->pixelHeight = height;
}

void OnOutputDone(void*, wl_output*) {}

void OnScale(void* data, wl_output*, int32_t factor) {
  static_cast<TWaylandOutput*>(data)->scale = factor;
}

void OnOutputName(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {OnGeometry, OnMode,       OnOutputDone,
                                            OnScale,    OnOutputName, OnOutputName};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  static_cast<TWaylandConnection*>(data)->Global(registry, name, interface, version);
}

void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
  static_cast<TWaylandConnection*>(data)->GlobalRemove(name);
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

template <typename T>
T* BindGlobal(wl_registry* registry, uint32_t name, const wl_interface& interface, uint32_t version,
              uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(version, wanted)));
}

}  // namespace

TWaylandConnection::TWaylandConnection(const std::string& socket) {
  display_ = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
  if (display_ == nullptr) {
    throw Exception("Cannot connect to the Wayland compositor (" +
                    std::string(std::strerror(errno)) + ")");
  }
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The first round trip brings the globals, the second what the outputs tell of themselves.
  if (!Roundtrip() || !Roundtrip()) {
    const std::string reason = lostReason_;
    wl_display_disconnect(display_);
    throw Exception("The Wayland compositor does not answer: " + reason);
  }
}

TWaylandConnection::~TWaylandConnection() {
  for (auto& output : outputs_) wl_output_destroy(output->output);
  if (shm_) wl_shm_destroy(shm_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (!lost_) wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void TWaylandConnection::Global(wl_registry* registry, uint32_t name, const char* interface,
                                uint32_t version) {
  const std::string type = interface;
  globals_.push_back({type, name, version});
  if (type == wl_seat_interface.name && seat_ == nullptr) {
    seat_ = BindGlobal<wl_seat>(registry, name, wl_seat_interface, version, 1);
  } else if (type == wl_shm_interface.name && shm_ == nullptr) {
    shm_ = BindGlobal<wl_shm>(registry, name, wl_shm_interface, version, 1);
  } else if (type == wl_output_interface.name) {
    auto output = std::make_unique<TWaylandOutput>();
    output->name = name;
    output->output = BindGlobal<wl_output>(registry, name, wl_output_interface, version, 2);
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    outputs_.push_back(std::move(output));
  }
}

void TWaylandConnection::GlobalRemove(uint32_t name) {
  std::erase_if(globals_, [name](const TGlobal& global) { return global.name == name; });
  auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                           [name](const auto& output) { return output->name == name; });
  if (gone == outputs_.end()) return;
  wl_output_destroy((*gone)->output);
  outputs_.erase(gone);
}

uint32_t TWaylandConnection::Version(const wl_interface& interface) const {
  for (const TGlobal& global : globals_) {
    if (global.interface == interface.name) return global.version;
  }
  return 0;
}

void* TWaylandConnection::Bind(const wl_interface& interface, uint32_t maxVersion) {
  for (const TGlobal& global : globals_) {
    if (global.interface != interface.name) continue;
    return wl_registry_bind(registry_, global.name, &interface,
                            std::min(global.version, maxVersion));
  }
  return nullptr;
}

std::string TWaylandConnection::MissingGlobals(
    const std::vector<const wl_interface*>& interfaces) const {
  std::string missing;
  for (const wl_interface* interface : interfaces) {
    if (Version(*interface) != 0) continue;
    if (!missing.empty()) missing += ", ";
    missing += interface->name;
  }
  return missing;
}

void TWaylandConnection::MarkLost(const std::string& reason) {
  if (lost_) return;
  lost_ = true;
  const int error = wl_display_get_error(display_);
  lostReason_ = reason;
  if (error != 0) lostReason_ += " (" + std::string(std::strerror(error)) + ")";
}

bool TWaylandConnection::Flush() {
  if (lost_) return false;
  // A full socket buffer means the compositor is slow to read: wait for it a little.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (wl_display_flush(display_) >= 0) return true;
    if (errno != EAGAIN) break;
    pollfd watch{wl_display_get_fd(display_), POLLOUT, 0};
    poll(&watch, 1, 20);
  }
  MarkLost("the connection to the Wayland compositor is lost");
  return false;
}

bool TWaylandConnection::DispatchUntil(const std::function<bool()>& done,
                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (lost_) return false;
    if (wl_display_dispatch_pending(display_) < 0) {
      MarkLost("the Wayland compositor broke the connection");
      return false;
    }
    if (done()) return true;
    if (!Flush()) return false;
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    if (wl_display_prepare_read(display_) != 0) continue;  // events queued meanwhile
    pollfd watch{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left)) <= 0) {
      wl_display_cancel_read(display_);
      if (std::chrono::steady_clock::now() >= deadline) return done();
      continue;
    }
    if (wl_display_read_events(display_) < 0) {
      MarkLost("the connection to the Wayland compositor is lost");
      return false;
    }
  }
}

namespace {

void OnCallbackDone(void* data, wl_callback*, uint32_t) {
  *static_cast<bool*>(data) = true;
}

const wl_callback_listener kCallbackListener = {OnCallbackDone};

}  // namespace

bool TWaylandConnection::Roundtrip(std::chrono::milliseconds limit) {
  if (lost_) return false;
  bool done = false;
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &kCallbackListener, &done);
  const bool answered = DispatchUntil([&done] { return done; }, limit);
  wl_callback_destroy(callback);
  if (!answered && !lost_) MarkLost("the Wayland compositor does not answer");
  return answered;
}

bool TWaylandConnection::DispatchAvailable() {
  DispatchUntil([] { return false; }, std::chrono::milliseconds(0));
  return !lost_;
}

int TWaylandConnection::Fd() const {
  return wl_display_get_fd(display_);
}

uint32_t TWaylandConnection::Now() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

bool WaylandCompositorOffers(const std::vector<const wl_interface*>& interfaces) {
  try {
    TWaylandConnection connection;
    return connection.MissingGlobals(interfaces).empty() && !connection.Outputs().empty();
  } catch (const Exception&) {
    return false;
  }
}
