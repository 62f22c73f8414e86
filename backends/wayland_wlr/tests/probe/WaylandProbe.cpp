// zem-wayland-probe: a native Wayland window for the tests. It fills itself with a known pattern
// (ProbePattern.h) and reports on standard output, one line each, what it receives:
//   shown W H          the pattern is on screen at size W x H
//   motion X Y         the pointer in the window's coordinates (two decimals)
//   button B S         a button (evdev code) pressed (1) or released (0)
//   key NAME           a key pressed, by its keysym's name under the keymap the window was given
//   keyup NAME         a key released
//   text UTF8          the text that key press types, when it types a printable one
// With --fullscreen it asks to cover its output, for compositors that do not tile (KWin).
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends/wayland_wlr/tests/probe/ProbePattern.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The state every listener gets as its data pointer; main keeps it on its stack until the process
// exits. OnGlobal fills the globals during the first roundtrip. The size starts at 640 by 480 and
// changes only when a toplevel configure brings a different nonzero size. The xkb keymap and state
// exist only once the compositor has sent an XKB keymap.
struct TProbe {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  xdg_wm_base* wmBase = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_buffer* buffer = nullptr;
  // width and height are the size of the attached buffer. The pending pair holds the last toplevel
  // configure's size, where zero means the compositor leaves the size to the client.
  int32_t width = 640, height = 480;
  int32_t pendingWidth = 0, pendingHeight = 0;
  bool shown = false;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
};

// Each report is one line, flushed at once, so a test reading the pipe sees every event as it
// happens rather than when stdio's buffer fills.
void Say(const char* format, auto... values) {
  std::printf(format, values...);
  std::putchar('\n');
  std::fflush(stdout);
}

// Makes a new shared-memory buffer of the probe's current size, filled with the pattern. The
// pixels are written through a temporary mapping of the memfd, and the compositor reads those same
// pages. The pool and the descriptor are released as soon as the buffer exists, because a buffer's
// memory outlives its pool.
wl_buffer* PatternBuffer(TProbe& probe) {
  // Four bytes a pixel: 640 wide gives a stride of 2560, and 480 rows give 1,228,800 bytes.
  const int32_t stride = probe.width * 4;
  const size_t size = static_cast<size_t>(stride) * probe.height;
  const int fd = memfd_create("zem-probe", MFD_CLOEXEC);
  // Any failure to get the memory ends the probe with status 2, apart from the status 1 that main
  // uses for a missing compositor.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(2);
  auto* pixels =
      static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (pixels == MAP_FAILED) std::exit(2);
  for (int32_t y = 0; y < probe.height; ++y) {
    for (int32_t x = 0; x < probe.width; ++x) {
      // Row-major: pixel (3, 2) of a 640-wide buffer sits at index 1283 and gets 0x00030250 (red
      // 3, green 2, blue level 5 in the top four bits).
      pixels[static_cast<size_t>(y) * probe.width + x] = ProbePatternXrgb(x, y);
    }
  }
  munmap(pixels, size);
  wl_shm_pool* pool = wl_shm_create_pool(probe.shm, fd, static_cast<int32_t>(size));
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, probe.width, probe.height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// The frame callback of a commit fires once the compositor has shown that content, so "shown" is
// reported here with the size current at that moment. The callback is one-shot and is destroyed
// here.
void OnFrameDone(void* data, wl_callback* callback, uint32_t) {
  auto* probe = static_cast<TProbe*>(data);
  wl_callback_destroy(callback);
  Say("shown %d %d", probe->width, probe->height);
}

const wl_callback_listener kFrameListener = {OnFrameDone};

// Ends each configure sequence. It acks the serial, then draws only when there is no buffer yet or
// the toplevel's pending size differs from the current one; any other configure leaves the surface
// as it is. Example: a first configure of 0x0 finds no buffer and draws at 640x480; a later
// 1280x720 counts as resized and redraws at that size.
void OnXdgConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  auto* probe = static_cast<TProbe*>(data);
  // The ack must come before the commit that answers this configure.
  xdg_surface_ack_configure(surface, serial);
  const bool resized =
      probe->pendingWidth > 0 && probe->pendingHeight > 0 &&
      (probe->pendingWidth != probe->width || probe->pendingHeight != probe->height);
  if (probe->buffer && !resized) return;
  if (resized) {
    probe->width = probe->pendingWidth;
    probe->height = probe->pendingHeight;
  }
  if (probe->buffer) wl_buffer_destroy(probe->buffer);
  probe->buffer = PatternBuffer(*probe);
  wl_surface_attach(probe->surface, probe->buffer, 0, 0);
  wl_surface_damage(probe->surface, 0, 0, probe->width, probe->height);
  // The frame callback is asked for before the commit, so it belongs to this content.
  wl_callback_add_listener(wl_surface_frame(probe->surface), &kFrameListener, probe);
  wl_surface_commit(probe->surface);
}

const xdg_surface_listener kXdgSurfaceListener = {OnXdgConfigure};

// Only records the size. The xdg_surface configure that closes the same sequence applies it.
void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto* probe = static_cast<TProbe*>(data);
  probe->pendingWidth = width;
  probe->pendingHeight = height;
}

// The compositor closing the window ends the probe with status 0.
void OnToplevelClose(void*, xdg_toplevel*) {
  std::exit(0);
}

void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose,
                                                 OnToplevelBounds, OnToplevelCapabilities};

// Answering each ping keeps the compositor from treating the probe as unresponsive.
void OnPing(void*, xdg_wm_base* base, uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener kWmBaseListener = {OnPing};

// The entry position is reported as a motion line, so tests learn where the pointer is even when
// no motion follows.
void OnPointerEnter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
  Say("motion %.2f %.2f", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void OnPointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {
  Say("leave");
}
void OnPointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Say("motion %.2f %.2f", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
// The evdev button code and its state, exactly as sent.
void OnPointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  Say("button %u %u", button, state);
}
void OnPointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

// The seat is bound at version 1: the pointer sends none of the later events.
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener kPointerListener = {
    OnPointerEnter,        OnPointerLeave,       OnPointerMotion,     OnPointerButton,
    OnPointerAxis,         OnPointerFrame,       OnPointerAxisSource, OnPointerAxisStop,
    OnPointerAxisDiscrete, OnPointerAxisDiscrete};

// Maps the keymap read-only, compiles it, and replaces any earlier keymap and state, so a keymap
// sent later takes over. A keymap in any other format is dropped with its descriptor, and keys
// stay unreported until an XKB keymap arrives.
void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* probe = static_cast<TProbe*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (text == MAP_FAILED) return;
  xkb_keymap* keymap =
      xkb_keymap_new_from_string(probe->xkb, static_cast<const char*>(text),
                                 XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (!keymap) return;
  if (probe->state) xkb_state_unref(probe->state);
  if (probe->keymap) xkb_keymap_unref(probe->keymap);
  probe->keymap = keymap;
  probe->state = xkb_state_new(keymap);
}
void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// Without an XKB state no key is reported. Releases give only the keysym's name; presses also give
// the text they type.
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* probe = static_cast<TProbe*>(data);
  if (!probe->state) return;
  // XKB keycodes are evdev codes plus 8, so evdev 1 becomes keycode 9.
  const xkb_keycode_t code = key + 8;
  char name[64] = "";
  // The keysym comes from the current modifier state, so the same key can report different names
  // with and without Shift.
  xkb_keysym_get_name(xkb_state_key_get_one_sym(probe->state, code), name, sizeof name);
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
    Say("keyup %s", name);
    return;
  }
  Say("key %s", name);
  char text[64] = "";
  xkb_state_key_get_utf8(probe->state, code, text, sizeof text);
  // Empty text, control characters below 0x20 and DEL are not reported. UTF-8 lead bytes are 0x80
  // or above, so non-ASCII text passes.
  if (static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F) Say("text %s", text);
}
// Feeds the compositor's modifier masks into the state so later key lookups see them; the group
// goes in as the locked layout.
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
  auto* probe = static_cast<TProbe*>(data);
  if (probe->state) xkb_state_update_mask(probe->state, depressed, latched, locked, 0, 0, group);
}
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

// Creates the pointer and the keyboard at most once each, when the seat first announces them. A
// later capability event makes no duplicate, and a lost capability releases nothing.
void OnCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* probe = static_cast<TProbe*>(data);
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !probe->pointer) {
    probe->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(probe->pointer, &kPointerListener, probe);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !probe->keyboard) {
    probe->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(probe->keyboard, &kKeyboardListener, probe);
  }
}
void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {OnCapabilities, OnSeatName};

// Binds the compositor at version 4 and the others at version 1. Only the first seat is taken, and
// every other global is ignored.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* probe = static_cast<TProbe*>(data);
  if (!std::strcmp(interface, wl_compositor_interface.name)) {
    probe->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (!std::strcmp(interface, wl_shm_interface.name)) {
    probe->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (!std::strcmp(interface, wl_seat_interface.name) && !probe->seat) {
    probe->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(probe->seat, &kSeatListener, probe);
  } else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
    probe->wmBase =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(probe->wmBase, &kWmBaseListener, probe);
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

// Connects, binds the globals in one roundtrip, and requires the compositor, shm and xdg_wm_base;
// a seat is optional. It then creates the window and dispatches events until the connection fails.
int main(int argc, char** argv) {
  TProbe probe;
  probe.display = wl_display_connect(nullptr);
  if (!probe.display) {
    std::fprintf(stderr, "zem-wayland-probe: no Wayland compositor\n");
    return 1;
  }
  probe.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The listener must be in place before the roundtrip, or the globals would arrive unseen.
  wl_registry_add_listener(wl_display_get_registry(probe.display), &kRegistryListener, &probe);
  wl_display_roundtrip(probe.display);
  if (!probe.compositor || !probe.shm || !probe.wmBase) {
    std::fprintf(stderr, "zem-wayland-probe: the compositor lacks xdg-shell or shm\n");
    return 1;
  }
  probe.surface = wl_compositor_create_surface(probe.compositor);
  probe.xdgSurface = xdg_wm_base_get_xdg_surface(probe.wmBase, probe.surface);
  xdg_surface_add_listener(probe.xdgSurface, &kXdgSurfaceListener, &probe);
  probe.toplevel = xdg_surface_get_toplevel(probe.xdgSurface);
  xdg_toplevel_add_listener(probe.toplevel, &kToplevelListener, &probe);
  xdg_toplevel_set_title(probe.toplevel, "zem-wayland-probe");
  if (argc > 1 && !std::strcmp(argv[1], "--fullscreen")) {
    xdg_toplevel_set_fullscreen(probe.toplevel, nullptr);
  }
  // This first commit has no buffer and asks for the first configure; OnXdgConfigure attaches the
  // first buffer.
  wl_surface_commit(probe.surface);
  // A lost connection also ends with status 0.
  while (wl_display_dispatch(probe.display) >= 0) {
  }
  return 0;
}
