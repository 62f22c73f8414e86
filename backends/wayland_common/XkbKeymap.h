#pragma once

#include <cstdint>

#include "backends/x11/X11Keymap.h"

struct xkb_keymap;

// A compositor's keymap (as xkbcommon compiled it) in the form of a core keymap: for each keycode,
// in XKB's numbering (evdev code + 8), the symbols of the first two levels of one layout (group).
// The keymap's lookups (KeycodeOfVirtualKey, ScanCharacter) then answer for the compositor's
// keyboard as they do for an X server's.
TX11Keymap CoreKeymapOf(xkb_keymap* keymap, uint32_t layout = 0);
