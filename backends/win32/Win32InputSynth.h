#pragma once

#include <cstdint>

#include "platform/InputSynth.h"

// Input through SendInput. The pointer's absolute moves are in physical pixels of the virtual
// screen (every monitor, negative coordinates included); the program is per-monitor DPI aware, so
// these are the pixels of the capture area. Keys go out with their scan codes; a character that
// no key of the layout types goes out as a KEYEVENTF_UNICODE press.
class TWin32InputSynth : public IInputSynth {
 public:
  void SetCursorPos(int32_t x, int32_t y) override;
  void mouse_event(uint32_t flags, int32_t dx, int32_t dy) override;
  void keybd_event(uint8_t vk, uint32_t flags) override;
  int16_t VkKeyScanA(uint8_t ch) override;
  void TypeCharacter(uint8_t ch) override;

  // What the link may use of a key scan: a character whose key needs Ctrl or Alt as well (AltGr,
  // '@' on a German keyboard answers Q with Ctrl+Alt) would come out as the key's own character
  // when only its key is pressed, so it counts as having no key (-1) and is typed whole.
  static int16_t KeyOnlyScan(int16_t scan);
};
