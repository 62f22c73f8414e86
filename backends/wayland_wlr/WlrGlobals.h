#pragma once

#include <string>
#include <vector>

struct wl_interface;
class TWaylandConnection;

// The protocols the wlroots backend drives: seat, shared memory, virtual pointer, virtual keyboard
// and screen copy.
std::vector<const wl_interface*> WlrGlobals();

// Those the compositor does not offer, e.g. "zwlr_screencopy_manager_v1"; empty when it offers all.
std::string WlrMissingGlobals(const TWaylandConnection& connection);

// Whether the compositor at WAYLAND_DISPLAY offers them all and an output.
bool WlrCompositorSupported();
