#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_seat;
struct wl_shm;
struct wl_interface;

// One output of the compositor: where it lies in the layout and its size there.
struct TWaylandOutput {
  wl_output* output = nullptr;
  uint32_t name = 0;  // the registry's name of the global
  int32_t x = 0, y = 0;
  int32_t pixelWidth = 0, pixelHeight = 0;  // the current mode
  int32_t scale = 1;
  // The output's rectangle in layout coordinates (its mode divided by its scale).
  TRect Bounds() const;
};

// The client's connection to a Wayland compositor: the seat, shared memory and the outputs, and
// what else the compositor advertises, for a backend to bind the protocols it drives. Main thread
// only. Once the compositor is gone every call answers at once (false or nothing) and Lost() says
// so; none of them raises after the constructor.
class TWaylandConnection {
 public:
  // Connects to the compositor named by WAYLAND_DISPLAY (or an explicit socket) and learns its
  // globals and outputs. Raises Exception when no compositor answers.
  explicit TWaylandConnection(const std::string& socket = "");
  ~TWaylandConnection();

  TWaylandConnection(const TWaylandConnection&) = delete;
  TWaylandConnection& operator=(const TWaylandConnection&) = delete;

  wl_display* Display() const { return display_; }
  wl_seat* Seat() const { return seat_; }
  wl_shm* Shm() const { return shm_; }
  const std::vector<std::unique_ptr<TWaylandOutput>>& Outputs() const { return outputs_; }

  // The version of the global the compositor advertises for this interface; 0 when it has none.
  uint32_t Version(const wl_interface& interface) const;
  // Binds the advertised global of this interface, at its version or maxVersion if lower; nullptr
  // when the compositor has none. The caller destroys it.
  void* Bind(const wl_interface& interface, uint32_t maxVersion);
  template <typename T>
  T* Bind(const wl_interface& interface, uint32_t maxVersion) {
    return static_cast<T*>(Bind(interface, maxVersion));
  }

  // Those of the interfaces the compositor does not advertise, e.g. "wl_seat,
  // zwlr_screencopy_manager_v1"; empty when it offers them all.
  std::string MissingGlobals(const std::vector<const wl_interface*>& interfaces) const;

  // Sends the requests made so far. False once the connection is lost.
  bool Flush();
  // Handles events until done() holds, the time is up or the connection is lost; answers done().
  bool DispatchUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // Every request so far has been handled by the compositor, and its answers by us.
  bool Roundtrip(std::chrono::milliseconds limit = std::chrono::seconds(2));
  // Reads and handles whatever events have arrived, without waiting (for a watcher of Fd()).
  bool DispatchAvailable();
  int Fd() const;

  bool Lost() const { return lost_; }
  // Why the connection was lost, for the user.
  std::string LostReason() const { return lostReason_; }

  // Milliseconds on a steady clock, the time stamp of input events.
  static uint32_t Now();

  // Registry callbacks.
  void Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  void GlobalRemove(uint32_t name);

 private:
  void MarkLost(const std::string& reason);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_shm* shm_ = nullptr;
  struct TGlobal {
    std::string interface;
    uint32_t name = 0, version = 0;
  };
  std::vector<TGlobal> globals_;
  std::vector<std::unique_ptr<TWaylandOutput>> outputs_;
  bool lost_ = false;
  std::string lostReason_;
};

// Whether the compositor at WAYLAND_DISPLAY advertises all these interfaces and an output:
// connects, asks for the globals and disconnects. False when no compositor answers.
bool WaylandCompositorOffers(const std::vector<const wl_interface*>& interfaces);
