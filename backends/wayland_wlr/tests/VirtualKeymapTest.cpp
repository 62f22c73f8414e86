#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "backends/wayland_wlr/VirtualKeymap.h"
#include "backends/x11/KeysymTables.h"
#include "platform/InputSynth.h"

namespace {

// The keymap compiled as a client of the compositor compiles it.
class VirtualKeymapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    compiled_ = xkb_keymap_new_from_string(context_, keymap_.text.c_str(),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(compiled_, nullptr) << keymap_.text;
  }
  void TearDown() override {
    xkb_keymap_unref(compiled_);
    xkb_context_unref(context_);
  }

  // The text that pressing the keycode types, with Shift held or not.
  std::string Typed(int keycode, bool shift) {
    xkb_state* state = xkb_state_new(compiled_);
    if (shift) {
      xkb_state_update_key(
          state, static_cast<xkb_keycode_t>(KeycodeOfVirtualKey(keymap_.keys, vk::VK_SHIFT)),
          XKB_KEY_DOWN);
    }
    char text[16] = "";
    xkb_state_key_get_utf8(state, static_cast<xkb_keycode_t>(keycode), text, sizeof text);
    xkb_state_unref(state);
    return text;
  }

  static std::string Utf8(uint32_t codePoint) {
    char text[8] = "";
    xkb_keysym_to_utf8(xkb_utf32_to_keysym(codePoint), text, sizeof text);
    return text;
  }

  TVirtualKeymap keymap_ = BuildVirtualKeymap();
  xkb_context* context_ = nullptr;
  xkb_keymap* compiled_ = nullptr;
};

// Every printable character of code page 1252 has a key that types it: on the US part with the
// Shift state VkKeyScanA names, on a key of its own whatever the Shift state.
TEST_F(VirtualKeymapTest, EveryPrintableCharacterTypesItself) {
  int ownKeys = 0;
  for (int code = 0x20; code <= 0xFF; ++code) {
    const auto ch = static_cast<uint8_t>(code);
    const uint32_t codePoint = Cp1252ToUnicode(ch);
    if (codePoint == 0 || code == 0x7F) continue;
    const int keycode = KeycodeOfCharacter(keymap_.keys, ch);
    ASSERT_NE(keycode, 0) << "character 0x" << std::hex << code;
    const int16_t scan = ScanCharacter(keymap_.keys, ch);
    if (scan != -1) {
      EXPECT_EQ(Typed(keycode, (scan >> 8) == 1), Utf8(codePoint))
          << "character 0x" << std::hex << code;
    } else {
      ++ownKeys;
      EXPECT_EQ(Typed(keycode, false), Utf8(codePoint)) << "character 0x" << std::hex << code;
      EXPECT_EQ(Typed(keycode, true), Utf8(codePoint)) << "character 0x" << std::hex << code;
    }
  }
  EXPECT_GT(ownKeys, 100);  // £, €, é and the rest of the upper half
}

TEST_F(VirtualKeymapTest, UsPartAnswersLikeAUsLayout) {
  const struct {
    uint8_t ch;
    int16_t scan;
  } cases[] = {{'a', 'A'},       {'A', 0x100 | 'A'}, {'1', '1'},      {'!', 0x100 | '1'},
               {'\r', 0x0D},     {' ', 0x20},        {';', 0xBA},     {'"', 0x100 | 0xDE},
               {0xA3 /*£*/, -1}, {0x80 /*€*/, -1},   {0xE9 /*é*/, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScanCharacter(keymap_.keys, c.ch), c.scan) << "character 0x" << std::hex << int{c.ch};
  }
}

TEST_F(VirtualKeymapTest, ModifiersAndNamedKeysHaveKeysThatSetTheirModifiers) {
  const struct {
    uint8_t vk;
    const char* modifier;  // nullptr: not a modifier
  } cases[] = {{vk::VK_SHIFT, XKB_MOD_NAME_SHIFT},
               {vk::VK_CONTROL, XKB_MOD_NAME_CTRL},
               {vk::VK_MENU, XKB_MOD_NAME_ALT},
               {vk::VK_ESCAPE, nullptr},
               {vk::VK_LEFT, nullptr},
               {vk::VK_DELETE, nullptr},
               {0x70 /*F1*/, nullptr}};
  for (const auto& c : cases) {
    const int keycode = KeycodeOfVirtualKey(keymap_.keys, c.vk);
    ASSERT_NE(keycode, 0) << "virtual key " << int{c.vk};
    if (c.modifier == nullptr) continue;
    xkb_state* state = xkb_state_new(compiled_);
    xkb_state_update_key(state, static_cast<xkb_keycode_t>(keycode), XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_mod_name_is_active(state, c.modifier, XKB_STATE_MODS_DEPRESSED), 1)
        << c.modifier;
    xkb_state_unref(state);
  }
}

}  // namespace
