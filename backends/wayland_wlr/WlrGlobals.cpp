#include "backends/wayland_wlr/WlrGlobals.h"

#include <wayland-client.h>

#include "backends/wayland_common/WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

std::vector<const wl_interface*> WlrGlobals() {
  return {&wl_seat_interface, &wl_shm_interface, &zwlr_virtual_pointer_manager_v1_interface,
          &zwp_virtual_keyboard_manager_v1_interface, &zwlr_screencopy_manager_v1_interface};
}

std::string WlrMissingGlobals(const TWaylandConnection& connection) {
  return connection.MissingGlobals(WlrGlobals());
}

bool WlrCompositorSupported() {
  return WaylandCompositorOffers(WlrGlobals());
}
