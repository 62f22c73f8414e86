// The compositor's keymap read as a core keymap: the keys the dispatcher looks up are the ones the
// layout really has, and characters it lacks answer "no key".
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

#include "backends/wayland_common/XkbKeymap.h"
#include "platform/InputSynth.h"

namespace {

class XkbKeymapTest : public ::testing::Test {
 protected:
  // The keymap a compositor compiles from these names, as xkbcommon would.
  TX11Keymap Layout(const char* layout) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    TX11Keymap keys = CoreKeymapOf(keymap);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return keys;
  }
};

TEST_F(XkbKeymapTest, KeysOfAUsLayoutAreFoundByTheirEvdevCodes) {
  const TX11Keymap us = Layout("us");
  ASSERT_GT(us.MaxKeycode(), 0) << "xkbcommon cannot compile a US layout here";
  // Keycodes in XKB's numbering: evdev code + 8 (KEY_A = 30, KEY_1 = 2, KEY_ENTER = 28).
  const struct {
    uint8_t ch;
    int16_t scan;
    int keycode;
  } cases[] = {
      {'a', 'A', 30 + 8},   {'A', 0x100 | 'A', 30 + 8}, {'!', 0x100 | '1', 2 + 8},
      {'\r', 0x0D, 28 + 8}, {'z', 'Z', 44 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.ch)));
    EXPECT_EQ(ScanCharacter(us, c.ch), c.scan);
    EXPECT_EQ(KeycodeOfVirtualKey(us, static_cast<uint8_t>(c.scan & 0xFF)), c.keycode);
  }
  EXPECT_EQ(KeycodeOfVirtualKey(us, vk::VK_SHIFT), 42 + 8);  // KEY_LEFTSHIFT
  // Not on a US keyboard at all.
  for (uint8_t ch : {uint8_t{0xA3}, uint8_t{0x80}, uint8_t{0xE9}})
    EXPECT_EQ(ScanCharacter(us, ch), -1);
}

TEST_F(XkbKeymapTest, AnotherLayoutMovesTheKeysAndBringsItsOwnCharacters) {
  const TX11Keymap de = Layout("de");
  ASSERT_GT(de.MaxKeycode(), 0) << "xkbcommon cannot compile a German layout here";
  // The German layout swaps Y and Z and has Ä, Ö, Ü and ß on keys of their own.
  EXPECT_EQ(KeycodeOfVirtualKey(de, 'Z'), 21 + 8);      // KEY_Y
  EXPECT_EQ(KeycodeOfVirtualKey(de, 'Y'), 44 + 8);      // KEY_Z
  EXPECT_EQ(de.KeycodeOf(XKB_KEY_udiaeresis), 26 + 8);  // KEY_LEFTBRACE
  EXPECT_EQ(de.KeycodeOf(XKB_KEY_ssharp), 12 + 8);      // KEY_MINUS
  // € is on AltGr there, a third level: no key of the first two types it.
  EXPECT_EQ(ScanCharacter(de, 0x80), -1);
}

}  // namespace
