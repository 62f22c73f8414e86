// zempc on KWin, end to end: the handheld on a pseudo-terminal, zempc's frame on KWin's XWayland,
// and under its hole a native Wayland window (the probe, full screen) that reports what reaches it.
// scripts/test-wayland.sh starts the headless KWin (ZEM_KWIN_RUNTIME); elsewhere they are skipped.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "backends/wayland_wlr/tests/probe/ProbePattern.h"
#include "tests/e2e/support/ChildProcess.h"
#include "tests/e2e/support/XSession.h"
#include "tests/e2e/support/ZemUnderTest.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class KWinEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr || std::getenv("ZEM_KWIN_RUNTIME") == nullptr) {
      GTEST_SKIP() << "No KWin: scripts/test-wayland.sh starts a headless one";
    }
    if (!TXSession::DisplayOpens()) GTEST_SKIP() << "the compositor's XWayland cannot be opened";
    probe_ = std::make_unique<TChildProcess>(
        TChildOptions{ZEM_WAYLAND_PROBE, {"--fullscreen"}, {}, false, true, {}});
    // The probe covers the output once it is shown at the output's (XWayland's root's) size.
    x_ = std::make_unique<TXSession>();
    const TXPoint screen = x_->ScreenSize();
    ASSERT_TRUE(
        WaitForLine("shown " + std::to_string(screen.x) + " " + std::to_string(screen.y), 10s))
        << "the probe window did not cover the output";
    setenv("ZEM_BACKEND", "wayland-kde", 1);
    zem_ = std::make_unique<TZemUnderTest>(*x_);
  }

  void TearDown() override {
    zem_.reset();
    unsetenv("ZEM_BACKEND");
  }

  void Send(const TBytes& bytes) { zem_->Port().Write(bytes); }

  bool WaitForLine(const std::string& wanted, std::chrono::milliseconds limit = 5s) {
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

  // The probe's next "text ..." line; "" when none comes in time.
  std::string NextText(std::chrono::milliseconds limit = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      const std::optional<std::string> line = probe_->ReadLine(left);
      if (!line) return "";
      if (line->rfind("text ", 0) == 0) return *line;
    }
  }

  static std::string Motion(int x, int y) {
    return "motion " + std::to_string(x) + ".00 " + std::to_string(y) + ".00";
  }

  std::unique_ptr<TChildProcess> probe_;
  std::unique_ptr<TXSession> x_;
  std::unique_ptr<TZemUnderTest> zem_;
};

// The pen's points land exactly, in the native window: full screen maps the pen onto the whole
// output, and the points chosen lie outside the frame.
TEST_F(KWinEndToEndTest, PenPacketsLandAtTheMappedPointsInTheNativeWindow) {
  EXPECT_TRUE(zem_->Log().find("KWin fake input") != std::string::npos) << zem_->Log();
  const TXPoint screen = x_->ScreenSize();
  const TBytes fullScreenOn = Packet(0xFF, 0x06, 0x01);
  const TBytes relativeOn = Packet(0xFF, 0x09, 0x00);
  const TBytes portrait = Packet(0xFF, 0x01, 0x01);
  const struct {
    const char* what;
    TBytes bytes;
    int x, y;
  } steps[] = {
      {"full screen (0,0)", Join({fullScreenOn, PenPacket(0, 0)}), 0, 0},
      {"full screen (639,239)", PenPacket(639, 239), 639 * screen.x / 640, 239 * screen.y / 240},
      {"full screen (500,200)", PenPacket(500, 200), 500 * screen.x / 640, 200 * screen.y / 240},
      {"relative +5,-2", Join({relativeOn, Packet(0x00, 0x05, 0xFE)}), 500 * screen.x / 640 + 5,
       200 * screen.y / 240 - 2},
      {"relative portrait +5,-2 turns to +2,+5", Join({portrait, Packet(0x00, 0x05, 0xFE)}),
       500 * screen.x / 640 + 7, 200 * screen.y / 240 + 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Send(step.bytes);
    EXPECT_TRUE(WaitForLine(Motion(step.x, step.y))) << "expected " << Motion(step.x, step.y);
  }
}

// Clicks and keys from the handheld reach the native window that has the focus.
TEST_F(KWinEndToEndTest, ClicksAndTypedTextReachTheNativeWindow) {
  const TXPoint screen = x_->ScreenSize();
  Send(Join({Packet(0xFF, 0x0E, 0x01), Packet(0xFF, 0x06, 0x01),  // keyboard on, full screen
             PenPacket(500, 200), Packet(0xFF, 0x02, 0x02)}));    // left click beside the frame
  ASSERT_TRUE(WaitForLine(Motion(500 * screen.x / 640, 200 * screen.y / 240)));
  EXPECT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 1"));
  EXPECT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 0"));

  const struct {
    TBytes bytes;
    std::string line;
  } steps[] = {
      {Packet(0xFF, 0x08, 'a'), "text a"},
      {Join({Packet(0xFF, 0x0A, 0x01), Packet(0xFF, 0x08, 'b')}), "text B"},  // Shift held
      {Join({Packet(0xFF, 0x0A, 0x00), Packet(0xFF, 0x08, 'c')}), "text c"},
      {Packet(0xFF, 0x08, 0x80), "text €"},  // on a key of its own in the evdev rules
      // £ and é are not on the US layout: not typed, and nothing else in their place.
      {Join({Packet(0xFF, 0x08, 0xA3), Packet(0xFF, 0x08, 0xE9), Packet(0xFF, 0x08, 'd')}),
       "text d"},
      {Packet(0xFF, 0x08, '\r'), "key Return"},
  };
  for (const auto& step : steps) {
    Send(step.bytes);
    // Text must come next, with nothing typed before it.
    if (step.line.rfind("text ", 0) == 0) {
      EXPECT_EQ(NextText(), step.line);
    } else {
      EXPECT_TRUE(WaitForLine(step.line, 2s)) << step.line;
    }
  }
  EXPECT_NE(zem_->Log().find("no key for U+00A3"), std::string::npos) << zem_->Log();
  EXPECT_NE(zem_->Log().find("no key for U+00E9"), std::string::npos) << zem_->Log();
  if (HasFailure()) {
    for (const auto& line : probe_->OutputLines()) std::cout << "probe: " << line << "\n";
  }
}

TEST_F(KWinEndToEndTest, AScreenRequestReturnsTheNativeWindowUnderTheHole) {
  const TXRect frame = x_->Geometry(zem_->Window());
  const int left = frame.x + 4, top = frame.y + 43;
  // The frame lies where the form put it, and the hole's picture below is read through it.
  EXPECT_EQ(ToString(frame), ToString(TXRect{202, 177, 648, 287}));
  // Keep the pointer, which a headless output draws into its picture, off the hole: full screen,
  // the pen's corner is the screen's.
  Send(Join({Packet(0xFF, 0x06, 0x01), PenPacket(0, 0), Packet(0xFF, 0x06, 0x00)}));
  ASSERT_TRUE(WaitForLine(Motion(0, 0)));
  TBytes expected = {0xFF, 0xFF, 0xFF};
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 640; x += 2) {
      expected.push_back(static_cast<uint8_t>(ProbePatternLevel(left + x, top + y) << 4 |
                                              ProbePatternLevel(left + x + 1, top + y)));
    }
  }
  Send(Packet(0xFF, 0xFF, 0xFF));
  const TBytes answer = zem_->Port().Read(expected.size(), std::chrono::seconds(60));
  ASSERT_EQ(answer.size(), expected.size());
  const auto [got, wanted] = std::mismatch(answer.begin(), answer.end(), expected.begin());
  EXPECT_TRUE(got == answer.end()) << "first difference at byte " << (got - answer.begin()) << ": "
                                   << int(*got) << " instead of " << int(*wanted);
}

}  // namespace
}  // namespace e2e
