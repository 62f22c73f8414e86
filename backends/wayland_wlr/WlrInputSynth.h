#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_wlr/VirtualKeymap.h"
#include "platform/InputSynth.h"

struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// Synthesised pointer and keyboard input on a wlroots compositor: a virtual pointer (absolute
// motion in the layout's coordinates, relative motion, buttons) and a virtual keyboard with ZEM's
// own keymap (VirtualKeymap.h), uploaded once when the synthesiser is made. No call raises once it
// is made: after the compositor is gone the calls do nothing.
class TWlrInputSynth : public IInputSynth {
 public:
  // Raises Exception when the compositor lacks the virtual input protocols or the keymap cannot be
  // made. keymapSettle: the compositor drops the first key that follows a keymap upload by less
  // than about 100 ms (measured on sway 1.7), so the constructor waits this long after it.
  explicit TWlrInputSynth(TWaylandConnection& connection,
                          std::chrono::milliseconds keymapSettle = std::chrono::milliseconds(150));
  // Releases what is still pressed.
  ~TWlrInputSynth() override;

  TWlrInputSynth(const TWlrInputSynth&) = delete;
  TWlrInputSynth& operator=(const TWlrInputSynth&) = delete;

  void SetCursorPos(int32_t x, int32_t y) override;
  void mouse_event(uint32_t flags, int32_t dx, int32_t dy) override;
  void keybd_event(uint8_t vk, uint32_t flags) override;
  int16_t VkKeyScanA(uint8_t ch) override;
  void TypeCharacter(uint8_t ch) override;

  // Releases every key and button this synthesiser holds down.
  void ReleaseAll();

 private:
  void Button(uint32_t button, bool down);
  void Key(int keycode, bool down);
  void SendModifiers();

  TWaylandConnection& connection_;
  TVirtualKeymap keymap_;
  xkb_context* context_ = nullptr;
  xkb_keymap* compiled_ = nullptr;
  xkb_state* state_ = nullptr;  // the modifiers our own key events set
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::vector<int> keysDown_;          // keycodes, XKB numbering
  std::vector<uint32_t> buttonsDown_;  // evdev button codes
  uint32_t sentModifiers_[4] = {0, 0, 0, 0};
};
