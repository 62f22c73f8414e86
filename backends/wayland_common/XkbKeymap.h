#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backends/x11/X11Keymap.h"

struct xkb_context;
struct xkb_keymap;
struct wl_keyboard_listener;

// A compositor's keymap (as xkbcommon compiled it) in the form of a core keymap: for each keycode,
// in XKB's numbering (evdev code + 8), the symbols of the first two levels of one layout (group).
// The keymap's lookups (KeycodeOfVirtualKey, ScanCharacter) then answer for the compositor's
// keyboard as they do for an X server's.
TX11Keymap CoreKeymapOf(xkb_keymap* keymap, uint32_t layout = 0);

// A key that types a symbol and what its level needs held: Shift, the third-level key (AltGr), or
// both for the fourth level. keycode 0: the layout has no key for it.
struct TKeyStroke {
  int keycode = 0;  // XKB numbering
  bool shift = false;
  bool level3 = false;

  explicit operator bool() const { return keycode != 0; }
  bool operator==(const TKeyStroke&) const = default;
};

// A key going down (true) or up.
using TKeyEvent = std::pair<int, bool>;

// Where each symbol of one layout of a keymap lies, on any of the levels Shift and the third-level
// key reach. A symbol on several keys or levels is typed the plainest way: no modifier before
// Shift, Shift before AltGr, AltGr before both; then the lowest keycode.
class TLayoutKeys {
 public:
  TLayoutKeys() = default;
  explicit TLayoutKeys(xkb_keymap* keymap, uint32_t layout = 0);

  TKeyStroke Find(TKeysym keysym) const;
  // The key events that type stroke while the keys in held are down (the user's own Shift, say):
  // a modifier the level needs goes down before the key and up after it; a held one it must not
  // have goes up before and down again after. Empty for no stroke, or when the layout has no key
  // for a modifier the level needs.
  std::vector<TKeyEvent> Events(const TKeyStroke& stroke, const std::vector<int>& held) const;

  int ShiftKey() const { return shiftKey_; }
  int Level3Key() const { return level3Key_; }

 private:
  bool IsShift(int keycode) const;
  bool IsLevel3(int keycode) const;

  std::unordered_map<TKeysym, TKeyStroke> strokes_;
  std::vector<int> shiftKeys_;   // every key that sets Shift
  std::vector<int> level3Keys_;  // every key that sets the third level
  int shiftKey_ = 0;             // the one pressed for a level: Shift_L if there is one
  int level3Key_ = 0;            // the one pressed for a level: right Alt if it is one
};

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
