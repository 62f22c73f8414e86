#pragma once

#include <cstdint>
#include <string>

#include "backends/x11/X11Keymap.h"

struct xkb_context;
struct xkb_keymap;
struct wl_keyboard_listener;

// A compositor's keymap (as xkbcommon compiled it) in the form of a core keymap: for each keycode,
// in XKB's numbering (evdev code + 8), the symbols of the first two levels of one layout (group).
// The keymap's lookups (KeycodeOfVirtualKey, ScanCharacter) then answer for the compositor's
// keyboard as they do for an X server's.
TX11Keymap CoreKeymapOf(xkb_keymap* keymap, uint32_t layout = 0);

// Who is told of the keymap a seat's wl_keyboard hands over.
class ISeatKeymapListener {
 public:
  virtual ~ISeatKeymapListener() = default;
  virtual void KeymapArrived(uint32_t format, int fd, uint32_t size) = 0;
};

// A wl_keyboard listener that passes on the keymap and ignores every other event; its data must be
// an ISeatKeymapListener*.
const wl_keyboard_listener& SeatKeymapListener();

// Compiles the keymap a wl_keyboard handed over (the fd is closed); null when it is not an XKB
// keymap or does not compile. The caller unrefs it.
xkb_keymap* ReadSeatKeymap(xkb_context* context, uint32_t format, int fd, uint32_t size);

// "U+00E9 eacute": a code page 1252 character as the user is told of it.
std::string CharacterName(uint8_t ch);
