#include "backends/wayland_wlr/WlrInputSynth.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/Exception.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// The keymap format of the keyboard protocol: XKB's text form.
constexpr uint32_t kKeymapFormatXkbV1 = 1;

// A sealed in-memory file holding the text and its terminating zero, for the keymap request.
int KeymapFile(const std::string& text) {
  const int fd = memfd_create("zem-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    throw Exception("Cannot hand the keymap to the compositor: " + std::string(strerror(errno)));
  const std::size_t size = text.size() + 1;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, text.c_str() + written, size - written);
    if (n <= 0) {
      close(fd);
      throw Exception("Cannot hand the keymap to the compositor: " + std::string(strerror(errno)));
    }
    written += static_cast<std::size_t>(n);
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

}  // namespace

TWlrInputSynth::TWlrInputSynth(TWaylandConnection& connection,
                               std::chrono::milliseconds keymapSettle)
    : connection_(connection), keymap_(BuildVirtualKeymap()) {
  if (connection_.Version(zwlr_virtual_pointer_manager_v1_interface) == 0 ||
      connection_.Version(zwp_virtual_keyboard_manager_v1_interface) == 0 || !connection_.Seat()) {
    throw Exception(
        "The Wayland compositor offers no virtual pointer and keyboard: pointer and keys cannot "
        "be synthesised");
  }
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context_) {
    compiled_ = xkb_keymap_new_from_string(context_, keymap_.text.c_str(),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  if (!compiled_) {
    if (context_) xkb_context_unref(context_);
    throw Exception("Cannot build the keymap of the virtual keyboard");
  }
  state_ = xkb_state_new(compiled_);
  char* text = xkb_keymap_get_as_string(compiled_, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::string complete = text ? text : "";
  free(text);

  pointerManager_ = connection_.Bind<zwlr_virtual_pointer_manager_v1>(
      zwlr_virtual_pointer_manager_v1_interface, 1);
  keyboardManager_ = connection_.Bind<zwp_virtual_keyboard_manager_v1>(
      zwp_virtual_keyboard_manager_v1_interface, 1);
  pointer_ =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager_, connection_.Seat());
  keyboard_ =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager_, connection_.Seat());
  const int fd = KeymapFile(complete);
  zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd,
                                 static_cast<uint32_t>(complete.size() + 1));
  close(fd);
  // Once, not per key: the compositor takes the keymap in, then needs a moment before a key.
  connection_.Roundtrip();
  std::this_thread::sleep_for(keymapSettle);
}

TWlrInputSynth::~TWlrInputSynth() {
  ReleaseAll();
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (keyboardManager_) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager_);
  if (pointerManager_) zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
  connection_.Flush();
  if (state_) xkb_state_unref(state_);
  xkb_keymap_unref(compiled_);
  xkb_context_unref(context_);
}

void TWlrInputSynth::ReleaseAll() {
  while (!keysDown_.empty()) Key(keysDown_.back(), false);
  while (!buttonsDown_.empty()) Button(buttonsDown_.back(), false);
  connection_.Flush();
}

namespace {

constexpr int64_t kSubpixels = 256;

}  // namespace

void TWlrInputSynth::SetCursorPos(int32_t x, int32_t y) {
  if (connection_.Lost()) return;
  // Absolute motion is a fraction of the layout's bounding box, which the compositor multiplies out
  // in floating point: px / width of the box can come back a hair below px (460 / 800 * 800 is
  // 459.99999...), and the pointer would then hit the pixel above. So the point aimed at is a
  // 256th of a pixel into the pixel (the smallest step a client sees): it lies inside the pixel
  // however the compositor rounds, and clients see it at the pixel.
  TRect layout;
  bool first = true;
  for (const auto& output : connection_.Outputs()) {
    const TRect bounds = output->Bounds();
    if (bounds.Width() <= 0 || bounds.Height() <= 0) continue;
    if (first) {
      layout = bounds;
      first = false;
      continue;
    }
    layout = {std::min(layout.left, bounds.left), std::min(layout.top, bounds.top),
              std::max(layout.right, bounds.right), std::max(layout.bottom, bounds.bottom)};
  }
  if (first) return;
  const int64_t px = std::clamp<int64_t>(int64_t{x} - layout.left, 0, layout.Width() - 1);
  const int64_t py = std::clamp<int64_t>(int64_t{y} - layout.top, 0, layout.Height() - 1);
  zwlr_virtual_pointer_v1_motion_absolute(
      pointer_, TWaylandConnection::Now(), static_cast<uint32_t>(px * kSubpixels + 1),
      static_cast<uint32_t>(py * kSubpixels + 1),
      static_cast<uint32_t>(int64_t{layout.Width()} * kSubpixels),
      static_cast<uint32_t>(int64_t{layout.Height()} * kSubpixels));
  zwlr_virtual_pointer_v1_frame(pointer_);
  connection_.Flush();
}

void TWlrInputSynth::mouse_event(uint32_t flags, int32_t dx, int32_t dy) {
  if (connection_.Lost()) return;
  if (flags & MOUSEEVENTF_MOVE) {
    zwlr_virtual_pointer_v1_motion(pointer_, TWaylandConnection::Now(), wl_fixed_from_int(dx),
                                   wl_fixed_from_int(dy));
    zwlr_virtual_pointer_v1_frame(pointer_);
  }
  if (flags & MOUSEEVENTF_LEFTDOWN) Button(BTN_LEFT, true);
  if (flags & MOUSEEVENTF_LEFTUP) Button(BTN_LEFT, false);
  if (flags & MOUSEEVENTF_RIGHTDOWN) Button(BTN_RIGHT, true);
  if (flags & MOUSEEVENTF_RIGHTUP) Button(BTN_RIGHT, false);
  connection_.Flush();
}

void TWlrInputSynth::Button(uint32_t button, bool down) {
  auto held = std::find(buttonsDown_.begin(), buttonsDown_.end(), button);
  if (down && held == buttonsDown_.end()) buttonsDown_.push_back(button);
  if (!down && held != buttonsDown_.end()) buttonsDown_.erase(held);
  if (connection_.Lost()) return;
  zwlr_virtual_pointer_v1_button(
      pointer_, TWaylandConnection::Now(), button,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
}

void TWlrInputSynth::keybd_event(uint8_t vk, uint32_t flags) {
  const int keycode = KeycodeOfVirtualKey(keymap_.keys, vk);
  if (keycode == 0) return;  // no key for this code
  Key(keycode, (flags & KEYEVENTF_KEYUP) == 0);
  connection_.Flush();
}

int16_t TWlrInputSynth::VkKeyScanA(uint8_t ch) {
  return ScanCharacter(keymap_.keys, ch);
}

void TWlrInputSynth::TypeCharacter(uint8_t ch) {
  const int keycode = KeycodeOfCharacter(keymap_.keys, ch);
  if (keycode == 0) return;
  Key(keycode, true);
  Key(keycode, false);
  connection_.Flush();
}

void TWlrInputSynth::Key(int keycode, bool down) {
  auto held = std::find(keysDown_.begin(), keysDown_.end(), keycode);
  if (down && held == keysDown_.end()) keysDown_.push_back(keycode);
  if (!down && held != keysDown_.end()) keysDown_.erase(held);
  if (connection_.Lost()) return;
  zwp_virtual_keyboard_v1_key(
      keyboard_, TWaylandConnection::Now(), static_cast<uint32_t>(keycode - 8),
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  xkb_state_update_key(state_, static_cast<xkb_keycode_t>(keycode),
                       down ? XKB_KEY_DOWN : XKB_KEY_UP);
  SendModifiers();
}

// sway takes no modifier state from a virtual keyboard's keys: the client sends it, or a letter
// after Shift comes out small. Sent only when it changes.
void TWlrInputSynth::SendModifiers() {
  const uint32_t now[4] = {
      xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
      xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
      xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE),
  };
  if (std::equal(now, now + 4, sentModifiers_)) return;
  std::copy(now, now + 4, sentModifiers_);
  zwp_virtual_keyboard_v1_modifiers(keyboard_, now[0], now[1], now[2], now[3]);
}
