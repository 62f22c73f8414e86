// The KWin backend against a real KWin: a headless kwin_wayland started by scripts/test-wayland.sh,
// with the tests' native probe window covering its output. Under another compositor, or none,
// the tests are skipped.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_kde/KdeActiveLayout.h"
#include "backends/wayland_kde/KdeInputSynth.h"
#include "backends/wayland_kde/KdeScreenReader.h"
#include "backends/wayland_portal/DBusSignal.h"
#include "backends/wayland_wlr/tests/probe/ProbePattern.h"
#include "backends/x11/KeysymTables.h"
#include "platform/Exception.h"
#include "tests/e2e/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// One connection, probe window and synthesiser for all the tests.
class KdeSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) return;
    try {
      connection_ = new TWaylandConnection();
    } catch (const Exception& error) {
      skipReason_ = error.what();
      return;
    }
    if (connection_->Version(KdeFakeInputInterface()) == 0) {
      skipReason_ = "the compositor offers no org_kde_kwin_fake_input (not KWin)";
      return;
    }
    probe_ = new e2e::TChildProcess({ZEM_WAYLAND_PROBE, {"--fullscreen"}, {}, false, true, {}});
    input_ =
        new TKdeInputSynth(*connection_, [](const std::string& line) { reports_.push_back(line); });
    screen_ = new TKdeScreenReader(*connection_);
  }

  static void TearDownTestSuite() {
    delete screen_;
    delete input_;
    delete probe_;
    delete connection_;
    shown_ = false;
    skipReason_.clear();
    screen_ = nullptr;
    input_ = nullptr;
    probe_ = nullptr;
    connection_ = nullptr;
  }

  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
      GTEST_SKIP() << "No Wayland compositor: WAYLAND_DISPLAY is not set (scripts/test-wayland.sh "
                      "starts a headless KWin)";
    }
    if (!skipReason_.empty()) GTEST_SKIP() << "No usable KWin: " << skipReason_;
    ASSERT_TRUE(WaitForProbeShown()) << "the probe window did not cover the output";
  }

  static bool WaitForProbeShown() {
    if (shown_) return true;
    const TRect output = screen_->PrimaryScreen();
    shown_ = WaitForLine(
        "shown " + std::to_string(output.Width()) + " " + std::to_string(output.Height()), 10s);
    return shown_;
  }

  // Reads the probe's lines until one equals wanted; false when none does in time.
  static bool WaitForLine(const std::string& wanted, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const std::optional<std::string> line = probe_->ReadLine(left);
      if (!line) return false;
      if (*line == wanted) return true;
    }
  }

  // The next text the probe receives ("text ..."), or "" when none comes in time.
  static std::string NextText(std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      const std::optional<std::string> line = probe_->ReadLine(left);
      if (!line) return "";
      if (line->rfind("text ", 0) == 0) return line->substr(5);
    }
  }

  // Whether the headless KWin was given this keyboard layout (scripts/wayland-session.sh says).
  static bool KWinLayoutIs(const std::string& layout) {
    const char* given = std::getenv("ZEM_KWIN_LAYOUT");
    return (given != nullptr && *given != 0 ? given : "us") == layout;
  }

  static std::string Motion(int x, int y) {
    return "motion " + std::to_string(x) + ".00 " + std::to_string(y) + ".00";
  }

  static void Tap(uint8_t vk) {
    input_->keybd_event(vk, 0);
    input_->keybd_event(vk, KEYEVENTF_KEYUP);
  }

  static TWaylandConnection* connection_;
  static e2e::TChildProcess* probe_;
  static TKdeInputSynth* input_;
  static TKdeScreenReader* screen_;
  static std::string skipReason_;
  static bool shown_;
  static std::vector<std::string> reports_;
};

TWaylandConnection* KdeSessionTest::connection_ = nullptr;
e2e::TChildProcess* KdeSessionTest::probe_ = nullptr;
TKdeInputSynth* KdeSessionTest::input_ = nullptr;
TKdeScreenReader* KdeSessionTest::screen_ = nullptr;
std::string KdeSessionTest::skipReason_;
bool KdeSessionTest::shown_ = false;
std::vector<std::string> KdeSessionTest::reports_;

TEST_F(KdeSessionTest, CursorLandsOnTheExactPixelAndFarPointsStopAtTheEdge) {
  const TRect desktop = screen_->Desktop();
  const struct {
    int x, y, wantX, wantY;
  } cases[] = {
      {300, 120, 300, 120},
      {0, 0, 0, 0},
      {desktop.right - 1, desktop.bottom - 1, desktop.right - 1, desktop.bottom - 1},
      {641, 239, 641, 239},
      {-50, 5000, 0, desktop.bottom - 1},
  };
  for (const auto& c : cases) {
    input_->SetCursorPos(c.x, c.y);
    EXPECT_TRUE(WaitForLine(Motion(c.wantX, c.wantY)))
        << "SetCursorPos(" << c.x << ", " << c.y << ") did not land at (" << c.wantX << ", "
        << c.wantY << ")";
  }
}

TEST_F(KdeSessionTest, RelativeMovesAreAddedUnscaled) {
  input_->SetCursorPos(400, 300);
  ASSERT_TRUE(WaitForLine(Motion(400, 300)));
  input_->mouse_event(MOUSEEVENTF_MOVE, 5, -2);
  EXPECT_TRUE(WaitForLine(Motion(405, 298)));
  input_->mouse_event(MOUSEEVENTF_MOVE, -120, 90);
  EXPECT_TRUE(WaitForLine(Motion(285, 388)));
}

TEST_F(KdeSessionTest, ButtonsReachTheWindowUnderThePointer) {
  input_->SetCursorPos(200, 200);
  ASSERT_TRUE(WaitForLine(Motion(200, 200)));
  const struct {
    uint32_t flag;
    std::string line;
  } cases[] = {
      {MOUSEEVENTF_LEFTDOWN, "button " + std::to_string(BTN_LEFT) + " 1"},
      {MOUSEEVENTF_LEFTUP, "button " + std::to_string(BTN_LEFT) + " 0"},
      {MOUSEEVENTF_RIGHTDOWN, "button " + std::to_string(BTN_RIGHT) + " 1"},
      {MOUSEEVENTF_RIGHTUP, "button " + std::to_string(BTN_RIGHT) + " 0"},
  };
  for (const auto& c : cases) {
    input_->mouse_event(c.flag, 0, 0);
    EXPECT_TRUE(WaitForLine(c.line)) << c.line;
  }
}

// The headless KWin has a US layout: letters, digits and Shift type as on the user's keyboard; £ é
// ü are not on it, so they are reported and nothing is typed in their place. (€ is: the evdev
// rules put it on a key of its own.)
TEST_F(KdeSessionTest, TypedTextFollowsTheLayoutAndOffLayoutCharactersAreReportedNotMistyped) {
  if (!KWinLayoutIs("us")) GTEST_SKIP() << "KWin does not have a US layout";
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('a') & 0xFF));
  EXPECT_EQ(NextText(), "a");
  input_->keybd_event(vk::VK_SHIFT, 0);
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('b') & 0xFF));
  EXPECT_EQ(NextText(), "B");
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('1') & 0xFF));
  EXPECT_EQ(NextText(), "!");
  input_->keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('c') & 0xFF));
  EXPECT_EQ(NextText(), "c") << "Shift stayed down";

  // A layout character typed through TypeCharacter takes Shift as its level needs, also while the
  // user holds Shift for another level.
  input_->TypeCharacter('?');
  EXPECT_EQ(NextText(), "?");
  input_->keybd_event(vk::VK_SHIFT, 0);
  input_->TypeCharacter('/');
  EXPECT_EQ(NextText(), "/");
  input_->keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);

  reports_.clear();
  input_->TypeCharacter(0x80);
  EXPECT_EQ(NextText(), "€");
  for (uint8_t ch : {uint8_t{0xA3}, uint8_t{0xE9}, uint8_t{0xFC}}) {
    ASSERT_EQ(input_->VkKeyScanA(ch), -1);
    input_->TypeCharacter(ch);
  }
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('x') & 0xFF));
  EXPECT_EQ(NextText(), "x") << "something was typed for a character the layout lacks";
  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_NE(reports_[0].find("U+00A3"), std::string::npos) << reports_[0];
  EXPECT_NE(reports_[1].find("eacute"), std::string::npos) << reports_[1];
  EXPECT_NE(reports_[2].find("udiaeresis"), std::string::npos) << reports_[2];
  input_->TypeCharacter(0xE9);
  EXPECT_EQ(reports_.size(), 3u) << "a character is reported once";

  Tap(static_cast<uint8_t>(input_->VkKeyScanA('\r') & 0xFF));
  EXPECT_TRUE(WaitForLine("key Return"));
}

TEST_F(KdeSessionTest, ScreenAnswerIsTheWindowsPatternByteForByte) {
  const TRect output = screen_->PrimaryScreen();
  const TRect area{100, 50, 740, 290};  // 640 x 240 inside the probe
  input_->SetCursorPos(5, output.bottom - 5);
  ASSERT_TRUE(WaitForLine(Motion(5, output.bottom - 5)));
  const TScreenSnapshot snapshot = screen_->Snapshot(area);
  ASSERT_EQ(snapshot.area, area);
  int wrong = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (snapshot.Pixel(x, y) != ProbePatternColorValue(x, y) && ++wrong <= 5) {
        ADD_FAILURE() << "at (" << x << ", " << y << "): " << std::hex << snapshot.Pixel(x, y)
                      << " instead of " << ProbePatternColorValue(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  // An area hanging over the output's corner: the part outside answers all bits set.
  const TRect corner{output.right - 20, output.bottom - 10, output.right + 30, output.bottom + 15};
  const TScreenSnapshot edge = screen_->Snapshot(corner);
  EXPECT_EQ(edge.Pixel(output.right - 1, output.bottom - 1),
            ProbePatternColorValue(output.right - 1, output.bottom - 1));
  EXPECT_EQ(edge.Pixel(output.right - 20, output.bottom - 10),
            ProbePatternColorValue(output.right - 20, output.bottom - 10));
  EXPECT_EQ(edge.Pixel(output.right, output.bottom - 1), CLR_INVALID);
  EXPECT_EQ(edge.Pixel(output.right + 29, output.bottom + 14), CLR_INVALID);
  EXPECT_EQ(edge.Pixel(output.right - 1, output.bottom), CLR_INVALID);

  const TScreenSnapshot outside = screen_->Snapshot({-100, -100, -10, -10});
  for (uint32_t pixel : outside.pixels) ASSERT_EQ(pixel, CLR_INVALID);

  // The time one capture of the handheld's area takes, for the record.
  std::vector<double> ms;
  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    screen_->Snapshot(area);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "ScreenShot2 CaptureArea 640x240: median " << ms[5] << " ms, max " << ms[9]
            << " ms\n";
}

TEST_F(KdeSessionTest, WhatIsHeldDownIsReleasedWhenTheSynthesiserGoes) {
  {
    TKdeInputSynth held(*connection_);
    held.SetCursorPos(150, 150);
    ASSERT_TRUE(WaitForLine(Motion(150, 150)));
    held.keybd_event(vk::VK_CONTROL, 0);
    ASSERT_TRUE(WaitForLine("key Control_L"));
    held.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
    ASSERT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 1"));
  }
  EXPECT_TRUE(WaitForLine("keyup Control_L"));
  EXPECT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 0"));
}

// The same KWin with a German layout (scripts/test-wayland.sh starts one).
class KdeGermanLayoutTest : public KdeSessionTest {
 protected:
  void SetUp() override {
    if (!KWinLayoutIs("de")) GTEST_SKIP() << "KWin does not have a German layout";
    KdeSessionTest::SetUp();
  }
};

// Characters of the third and fourth levels are typed with AltGr (and Shift), also while the user
// holds Shift; after each, Shift is as the user holds it and AltGr is up.
TEST_F(KdeGermanLayoutTest, ThirdAndFourthLevelCharactersAreTypedWithAltGr) {
  reports_.clear();
  const struct {
    uint8_t ch;
    const char* text;
  } thirdLevel[] = {
      {'@', "@"},         {0x80, "\xE2\x82\xAC"}, {'{', "{"}, {'[', "["}, {']', "]"},
      {'}', "}"},         {'\\', "\\"},           {'~', "~"}, {'|', "|"}, {0xB5, "\xC2\xB5"},
      {0xB2, "\xC2\xB2"},  // the third level of 2
      {0xA3, "\xC2\xA3"},  // the fourth level of 3: Shift and AltGr
      {'?', "?"},         {0xFC, "\xC3\xBC"},     {'z', "z"},
  };
  for (const auto& c : thirdLevel) {
    input_->TypeCharacter(c.ch);
    EXPECT_EQ(NextText(), c.text) << "character 0x" << std::hex << int(c.ch);
  }
  input_->keybd_event(vk::VK_SHIFT, 0);
  input_->TypeCharacter('@');
  EXPECT_EQ(NextText(), "@") << "the user's Shift made it the fourth level";
  input_->TypeCharacter(0xA3);
  EXPECT_EQ(NextText(), "\xC2\xA3");
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('q') & 0xFF));
  EXPECT_EQ(NextText(), "Q") << "the user's Shift was not held again";
  input_->keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('q') & 0xFF));
  EXPECT_EQ(NextText(), "q") << "AltGr or Shift stayed down";
  EXPECT_TRUE(reports_.empty()) << reports_.front();
}

// The same KWin with two layouts, US first and German second (scripts/test-wayland.sh starts one),
// switched the way Plasma's layout switcher does.
class KdeTwoLayoutsTest : public KdeSessionTest {
 protected:
  void SetUp() override {
    if (!KWinLayoutIs("us,de")) GTEST_SKIP() << "KWin does not have the layouts us,de";
    KdeSessionTest::SetUp();
  }

  // Back to the first layout for the next test, where there are two.
  void TearDown() override {
    if (KWinLayoutIs("us,de") && skipReason_.empty() && connection_ != nullptr) SwitchKWinTo(0);
  }

  static void SwitchKWinTo(uint32_t index) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.kde.keyboard", "/Layouts",
                                                       "org.kde.KeyboardLayouts", "setLayout");
    call << static_cast<uint>(index);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(reply.arguments().value(0).toBool()) << "KWin refused layout " << index;
  }

  // Types text the way the handheld's characters go: the key VkKeyScanA names, with Shift when
  // it says so, or the character whole when it names none.
  static void Type(IInputSynth& input, const std::string& text) {
    for (char c : text) {
      const auto ch = static_cast<uint8_t>(c);
      const int16_t scan = input.VkKeyScanA(ch);
      if (scan == -1 || (scan & 0x600) != 0) {
        input.TypeCharacter(ch);
        continue;
      }
      const bool shift = (scan & 0x100) != 0;
      if (shift) input.keybd_event(vk::VK_SHIFT, 0);
      input.keybd_event(static_cast<uint8_t>(scan & 0xFF), 0);
      input.keybd_event(static_cast<uint8_t>(scan & 0xFF), KEYEVENTF_KEYUP);
      if (shift) input.keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);
    }
  }

  static std::string Texts(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += NextText();
    return text;
  }
};

// A fake source of the active layout: the synthesiser answers for the layout it names.
struct TFakeActiveLayout : IActiveLayout {
  uint32_t index = 0;
  uint32_t Index() override { return index; }
};

// With German active, the first layout's keys type y for z, z for y and " for @; the synthesiser
// takes the layout its source names, before every key, and goes back with it.
TEST_F(KdeTwoLayoutsTest, KeysAndCharactersFollowTheLayoutTheSourceNames) {
  TFakeActiveLayout active;
  TKdeInputSynth input(*connection_, {}, &active);
  const std::string text = "zy@Zq";
  for (uint32_t index : {1u, 0u, 1u}) {
    SwitchKWinTo(index);
    active.index = index;
    Type(input, text);
    EXPECT_EQ(Texts(text.size()), text) << "layout " << index;
  }
  // keybd_event's virtual keys name the active layout's keys too.
  SwitchKWinTo(1);
  Tap('Z');  // the shared synthesiser: the first layout's key
  EXPECT_EQ(NextText(), "y") << "the test would not show the layout is followed";
  input.keybd_event('Z', 0);
  input.keybd_event('Z', KEYEVENTF_KEYUP);
  EXPECT_EQ(NextText(), "z");
}

// KWin's own source follows its layout switches (through the layoutChanged signal, with the Qt
// events); a bus without KWin's service leaves the first layout, at once.
TEST_F(KdeTwoLayoutsTest, KWinsActiveLayoutIsFollowedThroughItsSignal) {
  TKWinActiveLayout active;
  ASSERT_TRUE(active.Followed());
  EXPECT_EQ(active.Index(), 0u);
  TKdeInputSynth input(*connection_, {}, &active);
  const std::string text = "zy@";
  std::vector<double> ms;
  for (uint32_t index : {1u, 0u, 1u, 0u}) {
    const auto start = std::chrono::steady_clock::now();
    SwitchKWinTo(index);
    ASSERT_TRUE(WaitForEvents([&] { return active.Index() == index; }, 5000))
        << "no layoutChanged for " << index;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    Type(input, text);
    EXPECT_EQ(Texts(text.size()), text) << "layout " << index;
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "setLayout until layoutChanged is here: min " << ms.front() << " ms, max "
            << ms.back() << " ms\n";

  TKWinActiveLayout missing("org.zem.NoSuchKeyboard");
  EXPECT_FALSE(missing.Followed());
  EXPECT_EQ(missing.Index(), 0u);
}

}  // namespace

// Qt's D-Bus wants an application object.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
