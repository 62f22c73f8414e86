// The wlroots backend against a real compositor: a headless sway started by
// scripts/test-wayland.sh, with a native probe window of the tests' own covering its output.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_wlr/WlrGlobals.h"
#include "backends/wayland_wlr/WlrInputSynth.h"
#include "backends/wayland_wlr/WlrScreenReader.h"
#include "backends/wayland_wlr/tests/probe/ProbePattern.h"
#include "backends/x11/KeysymTables.h"
#include "platform/Exception.h"
#include "tests/e2e/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// One compositor connection, probe window and synthesiser for all the tests: the keymap upload
// takes its pause once.
class WlrSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) return;
    try {
      connection_ = new TWaylandConnection();
    } catch (const Exception& error) {
      skipReason_ = error.what();
      return;
    }
    if (!WlrMissingGlobals(*connection_).empty()) {
      skipReason_ = "the compositor lacks " + WlrMissingGlobals(*connection_);
      return;
    }
    probe_ = new e2e::TChildProcess({ZEM_WAYLAND_PROBE, {}, {}, false, true, {}});
    input_ = new TWlrInputSynth(*connection_);
    screen_ = new TWlrScreenReader(*connection_);
  }

  static void TearDownTestSuite() {
    delete screen_;
    delete input_;
    delete probe_;
    delete connection_;
    screen_ = nullptr;
    input_ = nullptr;
    probe_ = nullptr;
    connection_ = nullptr;
  }

  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
      GTEST_SKIP() << "No Wayland compositor: WAYLAND_DISPLAY is not set (scripts/test-wayland.sh "
                      "starts a headless sway)";
    }
    if (!skipReason_.empty()) GTEST_SKIP() << "No usable wlroots compositor: " << skipReason_;
    ASSERT_TRUE(WaitForProbeShown()) << "the probe window did not cover the output";
  }

  // The probe covers the first output once it says it is shown at the output's size.
  static bool WaitForProbeShown() {
    if (shown_) return true;
    const TRect output = screen_->PrimaryScreen();
    const std::string wanted =
        "shown " + std::to_string(output.Width()) + " " + std::to_string(output.Height());
    shown_ = WaitForLine(wanted, 10s);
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

  static std::string Motion(int x, int y) {
    return "motion " + std::to_string(x) + ".00 " + std::to_string(y) + ".00";
  }

  // A key tap the way the dispatcher sends one.
  static void Tap(uint8_t vk) {
    input_->keybd_event(vk, 0);
    input_->keybd_event(vk, KEYEVENTF_KEYUP);
  }

  static TWaylandConnection* connection_;
  static e2e::TChildProcess* probe_;
  static TWlrInputSynth* input_;
  static TWlrScreenReader* screen_;
  static std::string skipReason_;
  static bool shown_;
};

TWaylandConnection* WlrSessionTest::connection_ = nullptr;
e2e::TChildProcess* WlrSessionTest::probe_ = nullptr;
TWlrInputSynth* WlrSessionTest::input_ = nullptr;
TWlrScreenReader* WlrSessionTest::screen_ = nullptr;
std::string WlrSessionTest::skipReason_;
bool WlrSessionTest::shown_ = false;

TEST_F(WlrSessionTest, CursorLandsOnTheExactPixelAndFarPointsStopAtTheEdge) {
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

TEST_F(WlrSessionTest, RelativeMovesAreAddedUnscaled) {
  input_->SetCursorPos(400, 300);
  ASSERT_TRUE(WaitForLine(Motion(400, 300)));
  input_->mouse_event(MOUSEEVENTF_MOVE, 5, -2);
  EXPECT_TRUE(WaitForLine(Motion(405, 298)));
  input_->mouse_event(MOUSEEVENTF_MOVE, -120, 90);
  EXPECT_TRUE(WaitForLine(Motion(285, 388)));
}

TEST_F(WlrSessionTest, ButtonsReachTheWindowUnderThePointer) {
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

TEST_F(WlrSessionTest, TypedTextArrivesWithShiftAndCharactersMissingFromTheLayout) {
  // On the layout: 'a' unshifted, then 'b' and '1' under a held Shift: "B" and "!".
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('a') & 0xFF));
  EXPECT_TRUE(WaitForLine("text a"));
  input_->keybd_event(vk::VK_SHIFT, 0);
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('b') & 0xFF));
  EXPECT_TRUE(WaitForLine("text B"));
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('1') & 0xFF));
  EXPECT_TRUE(WaitForLine("text !"));
  input_->keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);
  Tap(static_cast<uint8_t>(input_->VkKeyScanA('c') & 0xFF));
  EXPECT_TRUE(WaitForLine("text c")) << "Shift stayed down";

  // Off the layout: each on a key of its own, with or without Shift.
  const struct {
    uint8_t ch;
    const char* text;
  } characters[] = {{0xA3, "£"}, {0x80, "€"}, {0xE9, "é"}, {0xFC, "ü"}};
  for (const auto& c : characters) {
    ASSERT_EQ(input_->VkKeyScanA(c.ch), -1);
    input_->TypeCharacter(c.ch);
    EXPECT_TRUE(WaitForLine(std::string("text ") + c.text)) << c.text;
  }
  input_->keybd_event(vk::VK_SHIFT, 0);
  input_->TypeCharacter(0xE9);
  EXPECT_TRUE(WaitForLine("text é")) << "é under Shift";
  input_->keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);

  Tap(static_cast<uint8_t>(input_->VkKeyScanA('\r') & 0xFF));
  EXPECT_TRUE(WaitForLine("key Return"));
}

TEST_F(WlrSessionTest, ScreenAnswerIsTheWindowsPatternByteForByte) {
  const TRect output = screen_->PrimaryScreen();
  const TRect area{100, 50, 740, 290};  // 640 x 240 inside the probe
  // A headless output draws the pointer into its picture: keep it clear of the areas read.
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

  // Wholly outside every output: no copy at all, every point all bits set.
  const TScreenSnapshot outside = screen_->Snapshot({-100, -100, -10, -10});
  for (uint32_t pixel : outside.pixels) ASSERT_EQ(pixel, CLR_INVALID);
}

// Keys and buttons left down are let go when the synthesiser goes, as at the program's end.
TEST_F(WlrSessionTest, WhatIsHeldDownIsReleasedWhenTheSynthesiserGoes) {
  {
    TWlrInputSynth held(*connection_, 0ms);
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

}  // namespace
