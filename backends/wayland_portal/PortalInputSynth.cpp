#include "backends/wayland_portal/PortalInputSynth.h"

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "backends/wayland_common/XkbKeymap.h"
#include "backends/x11/KeysymTables.h"
#include "platform/Exception.h"

namespace {

constexpr auto kKeymapLimit = std::chrono::seconds(2);
constexpr auto kFirstKeymapLimit = std::chrono::milliseconds(200);

}  // namespace

TPortalInputSynth::TPortalInputSynth(IRemoteSession& session, TWaylandConnection& connection,
                                     TReport report)
    : session_(session), connection_(connection), report_(std::move(report)) {
  if (!report_)
    report_ = [](const std::string& line) { std::cerr << "ZEM: " << line << std::endl; };
  if (!connection_.Seat())
    throw Exception("The compositor has no seat: keys cannot be synthesised");
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context_) throw Exception("Cannot read the keyboard layout: no xkbcommon context");
  // A headless mutter has no keyboard until the session's virtual one is used, and a keyboard
  // asked for before then gets no layout (mutter 43 even ends): a Shift tap makes it first. Its
  // press may be lost (the first key after the start is), its release is harmless.
  if (session_.Live()) {
    session_.KeyboardKeycode(KEY_LEFTSHIFT, true);
    session_.KeyboardKeycode(KEY_LEFTSHIFT, false);
    connection_.DispatchUntil([] { return false; }, kFirstKeymapLimit);
  }
  keyboard_ = wl_seat_get_keyboard(connection_.Seat());
  wl_keyboard_add_listener(keyboard_, &SeatKeymapListener(),
                           static_cast<ISeatKeymapListener*>(this));
  if (!connection_.DispatchUntil([this] { return keys_.MaxKeycode() > 0; }, kKeymapLimit)) {
    wl_keyboard_destroy(keyboard_);
    xkb_context_unref(context_);
    throw Exception(connection_.Lost() ? connection_.LostReason()
                                       : "The compositor sent no keyboard layout: keys cannot be "
                                         "synthesised");
  }
}

TPortalInputSynth::~TPortalInputSynth() {
  ReleaseAll();
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  connection_.Flush();
  xkb_context_unref(context_);
}

void TPortalInputSynth::KeymapArrived(uint32_t format, int fd, uint32_t size) {
  xkb_keymap* keymap = ReadSeatKeymap(context_, format, fd, size);
  if (!keymap) return;  // keep the layout we had
  keys_ = CoreKeymapOf(keymap);
  levels_ = TLayoutKeys(keymap);
  layoutSymbols_.clear();
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
       ++key) {
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, key);
         ++layout) {
      for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, key, layout);
           ++level) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &symbols);
        for (int i = 0; i < count; ++i) layoutSymbols_.push_back(symbols[i]);
      }
    }
  }
  std::sort(layoutSymbols_.begin(), layoutSymbols_.end());
  xkb_keymap_unref(keymap);
}

void TPortalInputSynth::ReleaseAll() {
  while (!keysDown_.empty()) Key(keysDown_.back(), false);
  while (!buttonsDown_.empty()) Button(buttonsDown_.back(), false);
}

void TPortalInputSynth::SessionLost() {
  keysDown_.clear();
  buttonsDown_.clear();
}

void TPortalInputSynth::SetCursorPos(int32_t x, int32_t y) {
  // Absolute motion is relative to the shared monitor; a point off it is held to its edge, as on
  // the other desktops.
  const TRect area = session_.Stream().area;
  if (area.Width() <= 0 || area.Height() <= 0) return;
  const int32_t px = std::clamp(x, area.left, area.right - 1);
  const int32_t py = std::clamp(y, area.top, area.bottom - 1);
  session_.PointerMotionAbsolute(px - area.left, py - area.top);
}

void TPortalInputSynth::mouse_event(uint32_t flags, int32_t dx, int32_t dy) {
  if (flags & MOUSEEVENTF_MOVE) session_.PointerMotionRelative(dx, dy);
  if (flags & MOUSEEVENTF_LEFTDOWN) Button(BTN_LEFT, true);
  if (flags & MOUSEEVENTF_LEFTUP) Button(BTN_LEFT, false);
  if (flags & MOUSEEVENTF_RIGHTDOWN) Button(BTN_RIGHT, true);
  if (flags & MOUSEEVENTF_RIGHTUP) Button(BTN_RIGHT, false);
}

void TPortalInputSynth::Button(int32_t button, bool down) {
  auto held = std::find(buttonsDown_.begin(), buttonsDown_.end(), button);
  if (down && held == buttonsDown_.end()) buttonsDown_.push_back(button);
  if (!down && held != buttonsDown_.end()) buttonsDown_.erase(held);
  session_.PointerButton(button, down);
}

void TPortalInputSynth::keybd_event(uint8_t vk, uint32_t flags) {
  connection_.DispatchAvailable();  // a new layout, if the compositor sent one
  const int keycode = KeycodeOfVirtualKey(keys_, vk);
  if (keycode == 0) return;  // no key for this code on the layout
  Key(keycode, (flags & KEYEVENTF_KEYUP) == 0);
}

int16_t TPortalInputSynth::VkKeyScanA(uint8_t ch) {
  return ScanCharacter(keys_, ch);
}

// The layout may still carry the character on a key that has no virtual key of its own (ü on a
// German keyboard) or on the third or fourth level (@ on AltGr+Q there): that key, with Shift and
// AltGr as its level needs. Otherwise the desktop is asked for the keysym; it may type it or refuse
// it, and then nothing is typed.
void TPortalInputSynth::TypeCharacter(uint8_t ch) {
  const TKeysym named = Cp1252ToKeysym(ch);
  if (named == NoKeysym) return;
  const TKeysym unicode = UnicodeKeysym(Cp1252ToUnicode(ch));
  TKeyStroke stroke = levels_.Find(named);
  if (!stroke) stroke = levels_.Find(unicode);
  const std::vector<TKeyEvent> events = levels_.Events(stroke, keysDown_);
  if (!events.empty()) {
    for (const auto& [keycode, down] : events) Key(keycode, down);
    return;
  }
  // A symbol on a level no modifier of ours reaches (the fifth, another layout's): the desktop
  // finds its key and level itself.
  // One the layout lacks is not sent: mutter answers success and types nothing ("No keycode found
  // for keyval" in its log), so the user is told instead.
  for (const TKeysym symbol : {named, unicode}) {
    if (!std::binary_search(layoutSymbols_.begin(), layoutSymbols_.end(), symbol)) continue;
    session_.KeyboardKeysym(static_cast<uint32_t>(symbol), true);
    session_.KeyboardKeysym(static_cast<uint32_t>(symbol), false);
    return;
  }
  Report(ch, "the desktop types only keys of the layout: it was not typed");
}

void TPortalInputSynth::Report(uint8_t ch, const std::string& why) {
  if (std::find(reported_.begin(), reported_.end(), ch) != reported_.end()) return;
  reported_.push_back(ch);
  report_("the keyboard layout has no key for " + CharacterName(ch) + ", and " + why);
}

void TPortalInputSynth::Key(int keycode, bool down) {
  auto held = std::find(keysDown_.begin(), keysDown_.end(), keycode);
  if (down && held == keysDown_.end()) keysDown_.push_back(keycode);
  if (!down && held != keysDown_.end()) keysDown_.erase(held);
  session_.KeyboardKeycode(static_cast<uint32_t>(keycode - 8), down);
}
