// The compositor's keymap read as a core keymap: the keys the dispatcher looks up are the ones the
// layout really has, and characters it lacks answer "no key".
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/wayland_common/XkbKeymap.h"
#include "platform/InputSynth.h"

namespace {

class XkbKeymapTest : public ::testing::Test {
 protected:
  // The keymap a compositor compiles from these names, as xkbcommon would.
  // With several layouts ("us,de"), the one of index active.
  TX11Keymap Layout(const char* layout, uint32_t active = 0) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    TX11Keymap keys = CoreKeymapOf(keymap, active);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return keys;
  }

  // Where the symbols of the layout these names compile to lie, on every level.
  TLayoutKeys Levels(const char* layout, uint32_t active = 0) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    TLayoutKeys levels(keymap, active);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return levels;
  }
};

// XKB's number of an evdev key.
constexpr int Xkb(int evdev) {
  return evdev + 8;
}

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

// Each symbol is found on its layout's key with the modifiers its level needs, the plainest way
// when it lies on several; a symbol of no level of the layout has no key.
TEST_F(XkbKeymapTest, LayoutKeysFindEachSymbolWithTheModifiersOfItsLevel) {
  struct TCase {
    const char* layout;
    TKeysym symbol;
    TKeyStroke stroke;
  };
  const TCase cases[] = {
      {"de", XKB_KEY_at, {Xkb(KEY_Q), false, true}},
      // AltGr+E types it too, but the evdev keycodes give it a key of its own, plainer to type.
      {"de", XKB_KEY_EuroSign, {443, false, false}},
      {"de", XKB_KEY_braceleft, {Xkb(KEY_7), false, true}},
      {"de", XKB_KEY_bracketleft, {Xkb(KEY_8), false, true}},
      {"de", XKB_KEY_bracketright, {Xkb(KEY_9), false, true}},
      {"de", XKB_KEY_braceright, {Xkb(KEY_0), false, true}},
      {"de", XKB_KEY_backslash, {Xkb(KEY_MINUS), false, true}},
      {"de", XKB_KEY_asciitilde, {Xkb(KEY_RIGHTBRACE), false, true}},
      {"de", XKB_KEY_bar, {Xkb(KEY_102ND), false, true}},
      {"de", XKB_KEY_mu, {Xkb(KEY_M), false, true}},
      {"de", XKB_KEY_sterling, {Xkb(KEY_3), true, true}},  // the fourth level
      {"de", XKB_KEY_questiondown, {Xkb(KEY_MINUS), true, true}},
      {"de", XKB_KEY_q, {Xkb(KEY_Q), false, false}},
      {"de", XKB_KEY_question, {Xkb(KEY_MINUS), true, false}},
      {"de", XKB_KEY_z, {Xkb(KEY_Y), false, false}},
      {"de", XKB_KEY_udiaeresis, {Xkb(KEY_LEFTBRACE), false, false}},
      {"de", XKB_KEY_eacute, {}},  // only as a dead key and a letter
      {"fr", XKB_KEY_a, {Xkb(KEY_Q), false, false}},
      {"fr", XKB_KEY_2, {Xkb(KEY_2), true, false}},
      {"fr", XKB_KEY_eacute, {Xkb(KEY_2), false, false}},
      {"fr", XKB_KEY_at, {Xkb(KEY_0), false, true}},
      {"us", XKB_KEY_at, {Xkb(KEY_2), true, false}},
      {"us", XKB_KEY_a, {Xkb(KEY_A), false, false}},
      {"us", XKB_KEY_eacute, {}},
      {"us", NoKeysym, {}},
  };
  for (const auto& c : cases) {
    char name[64] = "";
    xkb_keysym_get_name(static_cast<xkb_keysym_t>(c.symbol), name, sizeof name);
    SCOPED_TRACE(std::string(c.layout) + " " + name);
    const TKeyStroke found = Levels(c.layout).Find(c.symbol);
    EXPECT_EQ(found.keycode, c.stroke.keycode);
    EXPECT_EQ(found.shift, c.stroke.shift);
    EXPECT_EQ(found.level3, c.stroke.level3);
  }
  const TLayoutKeys de = Levels("de");
  EXPECT_EQ(de.ShiftKey(), Xkb(KEY_LEFTSHIFT));
  EXPECT_EQ(de.Level3Key(), Xkb(KEY_RIGHTALT)) << "AltGr, not the spare third-level key";
  EXPECT_FALSE(TLayoutKeys().Find(XKB_KEY_a)) << "no keymap, no keys";
}

// Of a keymap with two layouts, each is read as its own: the keys move, and right Alt, plain Alt in
// the US layout, is AltGr in the German one whichever comes first.
TEST_F(XkbKeymapTest, EachLayoutOfAKeymapIsReadAsItsOwn) {
  const struct {
    const char* layouts;
    uint32_t active;
    int keyOfZ;  // evdev
    TKeyStroke at;
  } cases[] = {
      {"us,de", 0, KEY_Z, {Xkb(KEY_2), true, false}},
      {"us,de", 1, KEY_Y, {Xkb(KEY_Q), false, true}},
      {"de,us", 0, KEY_Y, {Xkb(KEY_Q), false, true}},
      {"de,us", 1, KEY_Z, {Xkb(KEY_2), true, false}},
      {"us,de", 7, KEY_Z, {Xkb(KEY_2), true, false}},  // no such layout: the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " layout " + std::to_string(c.active));
    const TX11Keymap keys = Layout(c.layouts, c.active);
    ASSERT_GT(keys.MaxKeycode(), 0);
    EXPECT_EQ(KeycodeOfVirtualKey(keys, 'Z'), Xkb(c.keyOfZ));
    EXPECT_EQ(ScanCharacter(keys, 'z'), 'Z');
    const TLayoutKeys levels = Levels(c.layouts, c.active);
    EXPECT_EQ(levels.Find(XKB_KEY_at), c.at);
    if (c.at.level3) {
      EXPECT_EQ(levels.Level3Key(), Xkb(KEY_RIGHTALT));
      EXPECT_FALSE(levels.Events(c.at, {}).empty());
    }
  }
}

// The events that type a stroke bring Shift and AltGr to what its level needs and back, whatever
// the user holds: a held Shift goes up for a third-level character and down again after it.
TEST_F(XkbKeymapTest, StrokeEventsPressWhatTheLevelNeedsAndRestoreWhatWasHeld) {
  const TLayoutKeys de = Levels("de");
  ASSERT_EQ(de.Level3Key(), Xkb(KEY_RIGHTALT));
  const int shift = Xkb(KEY_LEFTSHIFT), rightShift = Xkb(KEY_RIGHTSHIFT);
  const int altGr = Xkb(KEY_RIGHTALT), q = Xkb(KEY_Q), three = Xkb(KEY_3);
  const struct {
    const char* what;
    TKeysym symbol;
    std::vector<int> held;
    std::vector<TKeyEvent> events;
  } cases[] = {
      {"q", XKB_KEY_q, {}, {{q, true}, {q, false}}},
      {"Q", XKB_KEY_Q, {}, {{shift, true}, {q, true}, {q, false}, {shift, false}}},
      {"Q with Shift held", XKB_KEY_Q, {shift}, {{q, true}, {q, false}}},
      {"q with Shift held",
       XKB_KEY_q,
       {shift},
       {{shift, false}, {q, true}, {q, false}, {shift, true}}},
      {"@", XKB_KEY_at, {}, {{altGr, true}, {q, true}, {q, false}, {altGr, false}}},
      {"@ with right Shift held",
       XKB_KEY_at,
       {rightShift},
       {{rightShift, false},
        {altGr, true},
        {q, true},
        {q, false},
        {altGr, false},
        {rightShift, true}}},
      {"@ with AltGr held", XKB_KEY_at, {altGr}, {{q, true}, {q, false}}},
      {"q with AltGr held",
       XKB_KEY_q,
       {altGr},
       {{altGr, false}, {q, true}, {q, false}, {altGr, true}}},
      {"£",
       XKB_KEY_sterling,
       {},
       {{shift, true},
        {altGr, true},
        {three, true},
        {three, false},
        {altGr, false},
        {shift, false}}},
      {"£ with Shift held",
       XKB_KEY_sterling,
       {shift},
       {{altGr, true}, {three, true}, {three, false}, {altGr, false}}},
      {"a character of no key", XKB_KEY_eacute, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(de.Events(de.Find(c.symbol), c.held), c.events);
  }
}

}  // namespace
