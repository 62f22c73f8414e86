#include "backends/wayland_kde/KdeInputSynth.h"

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "backends/wayland_common/XkbKeymap.h"
#include "fake-input-client-protocol.h"
#include "platform/Exception.h"

namespace {

constexpr uint32_t kKeysVersion = 4;  // keyboard_key came with version 4
constexpr auto kKeymapLimit = std::chrono::seconds(2);

}  // namespace

const wl_interface& KdeFakeInputInterface() {
  return org_kde_kwin_fake_input_interface;
}

TKdeInputSynth::TKdeInputSynth(TWaylandConnection& connection, TReport report,
                               IActiveLayout* layout)
    : connection_(connection), report_(std::move(report)), activeLayout_(layout) {
  if (!report_)
    report_ = [](const std::string& line) { std::cerr << "ZEM: " << line << std::endl; };
  const uint32_t version = connection_.Version(org_kde_kwin_fake_input_interface);
  if (version < kKeysVersion || !connection_.Seat()) {
    throw Exception(
        version == 0 ? "KWin does not offer its fake input to ZEM: the desktop entry zem.desktop "
                       "(X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input) must be installed"
                     : "KWin's fake input is too old for keys (version " + std::to_string(version) +
                           ", 4 needed)");
  }
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context_) throw Exception("Cannot read the keyboard layout: no xkbcommon context");
  keyboard_ = wl_seat_get_keyboard(connection_.Seat());
  wl_keyboard_add_listener(keyboard_, &SeatKeymapListener(),
                           static_cast<ISeatKeymapListener*>(this));
  if (activeLayout_) layout_ = activeLayout_->Index();
  if (!connection_.DispatchUntil([this] { return keys_.MaxKeycode() > 0; }, kKeymapLimit)) {
    wl_keyboard_destroy(keyboard_);
    if (keymap_) xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
    throw Exception("KWin sent no keyboard layout: keys cannot be synthesised");
  }
  fake_ =
      connection_.Bind<org_kde_kwin_fake_input>(org_kde_kwin_fake_input_interface, kKeysVersion);
  org_kde_kwin_fake_input_authenticate(fake_, "ZEM",
                                       "Use the handheld as touchpad and keyboard of this PC");
  connection_.Roundtrip();
}

TKdeInputSynth::~TKdeInputSynth() {
  ReleaseAll();
  if (fake_) org_kde_kwin_fake_input_destroy(fake_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  connection_.Flush();
  if (keymap_) xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

void TKdeInputSynth::KeymapArrived(uint32_t format, int fd, uint32_t size) {
  xkb_keymap* keymap = ReadSeatKeymap(context_, format, fd, size);
  if (!keymap) return;  // keep the layout we had
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  ReadLayout(layout_);
}

void TKdeInputSynth::FollowLayout() {
  if (activeLayout_ == nullptr || keymap_ == nullptr) return;
  const uint32_t index = activeLayout_->Index();
  if (index != layout_) ReadLayout(index);
}

// An index the keymap does not have reads as its first layout, key by key.
void TKdeInputSynth::ReadLayout(uint32_t index) {
  layout_ = index;
  keys_ = CoreKeymapOf(keymap_, index);
  levels_ = TLayoutKeys(keymap_, index);
}

void TKdeInputSynth::ReleaseAll() {
  while (!keysDown_.empty()) Key(keysDown_.back(), false);
  while (!buttonsDown_.empty()) Button(buttonsDown_.back(), false);
  connection_.Flush();
}

void TKdeInputSynth::SetCursorPos(int32_t x, int32_t y) {
  if (connection_.Lost()) return;
  // KWin takes absolute motion in the layout's coordinates; a point off every output is held to
  // the layout's bounding box, as on the other desktops.
  TRect layout;
  bool first = true;
  for (const auto& output : connection_.Outputs()) {
    const TRect bounds = output->Bounds();
    if (bounds.Width() <= 0 || bounds.Height() <= 0) continue;
    layout =
        first ? bounds
              : TRect{std::min(layout.left, bounds.left), std::min(layout.top, bounds.top),
                      std::max(layout.right, bounds.right), std::max(layout.bottom, bounds.bottom)};
    first = false;
  }
  if (first) return;
  const int32_t px = std::clamp(x, layout.left, layout.right - 1);
  const int32_t py = std::clamp(y, layout.top, layout.bottom - 1);
  org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(px),
                                                  wl_fixed_from_int(py));
  connection_.Flush();
}

void TKdeInputSynth::mouse_event(uint32_t flags, int32_t dx, int32_t dy) {
  if (connection_.Lost()) return;
  if (flags & MOUSEEVENTF_MOVE) {
    org_kde_kwin_fake_input_pointer_motion(fake_, wl_fixed_from_int(dx), wl_fixed_from_int(dy));
  }
  if (flags & MOUSEEVENTF_LEFTDOWN) Button(BTN_LEFT, true);
  if (flags & MOUSEEVENTF_LEFTUP) Button(BTN_LEFT, false);
  if (flags & MOUSEEVENTF_RIGHTDOWN) Button(BTN_RIGHT, true);
  if (flags & MOUSEEVENTF_RIGHTUP) Button(BTN_RIGHT, false);
  connection_.Flush();
}

void TKdeInputSynth::Button(uint32_t button, bool down) {
  auto held = std::find(buttonsDown_.begin(), buttonsDown_.end(), button);
  if (down && held == buttonsDown_.end()) buttonsDown_.push_back(button);
  if (!down && held != buttonsDown_.end()) buttonsDown_.erase(held);
  if (connection_.Lost()) return;
  org_kde_kwin_fake_input_button(
      fake_, button, down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

void TKdeInputSynth::keybd_event(uint8_t vk, uint32_t flags) {
  FollowLayout();
  const int keycode = KeycodeOfVirtualKey(keys_, vk);
  if (keycode == 0) return;  // no key for this code on the layout
  Key(keycode, (flags & KEYEVENTF_KEYUP) == 0);
  connection_.Flush();
}

int16_t TKdeInputSynth::VkKeyScanA(uint8_t ch) {
  FollowLayout();
  return ScanCharacter(keys_, ch);
}

// The layout may still carry the character on a key that has no virtual key of its own (ü on a
// German keyboard) or on the third or fourth level (@ on AltGr+Q there): that key, with Shift and
// AltGr as its level needs. Otherwise it is not typed.
void TKdeInputSynth::TypeCharacter(uint8_t ch) {
  FollowLayout();
  const TKeysym named = Cp1252ToKeysym(ch);
  if (named == NoKeysym) return;
  TKeyStroke stroke = levels_.Find(named);
  if (!stroke) stroke = levels_.Find(UnicodeKeysym(Cp1252ToUnicode(ch)));
  const std::vector<TKeyEvent> events = levels_.Events(stroke, keysDown_);
  if (!events.empty()) {
    for (const auto& [keycode, down] : events) Key(keycode, down);
    connection_.Flush();
    return;
  }
  if (std::find(reported_.begin(), reported_.end(), ch) != reported_.end()) return;
  reported_.push_back(ch);
  report_("the keyboard layout has no key for " + CharacterName(ch) +
          ", and KWin types only keys of the layout: it was not typed");
}

void TKdeInputSynth::Key(int keycode, bool down) {
  auto held = std::find(keysDown_.begin(), keysDown_.end(), keycode);
  if (down && held == keysDown_.end()) keysDown_.push_back(keycode);
  if (!down && held != keysDown_.end()) keysDown_.erase(held);
  if (connection_.Lost()) return;
  org_kde_kwin_fake_input_keyboard_key(
      fake_, static_cast<uint32_t>(keycode - 8),
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}
