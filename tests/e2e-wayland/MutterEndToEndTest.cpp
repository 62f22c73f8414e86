// zempc on GNOME's compositor, end to end: zempc with the remote-desktop backend (mutter's own
// session), the handheld on a pseudo-terminal, and a native Wayland window (the probe, full
// screen) that reports what reaches it. mutter places the XWayland frame where it likes, so the
// pen is mapped onto the whole monitor and the points chosen lie outside the frame.
// scripts/test-wayland.sh starts the headless mutter (ZEM_MUTTER_RUNTIME); elsewhere they are
// skipped.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "backends/wayland_wlr/tests/probe/ProbePattern.h"
#include "tests/e2e/support/ChildProcess.h"
#include "tests/e2e/support/Wait.h"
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

const TBytes FullScreenOn = Packet(0xFF, 0x06, 0x01);

class MutterEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr || std::getenv("ZEM_MUTTER_RUNTIME") == nullptr) {
      GTEST_SKIP() << "No mutter: scripts/test-wayland.sh starts a headless one";
    }
    if (!TXSession::DisplayOpens()) GTEST_SKIP() << "the compositor's XWayland cannot be opened";
    probe_ = std::make_unique<TChildProcess>(
        TChildOptions{ZEM_WAYLAND_PROBE, {"--fullscreen"}, {}, false, true, {}});
    x_ = std::make_unique<TXSession>();
    screen_ = x_->ScreenSize();
    ASSERT_TRUE(
        WaitForLine("shown " + std::to_string(screen_.x) + " " + std::to_string(screen_.y), 10s))
        << "the probe window did not cover the monitor";
    setenv("ZEM_BACKEND", "wayland-portal", 1);
    setenv("ZEM_REMOTE_SESSION", "mutter", 1);
    // The frame is an X window whose place mutter chooses; the link's answer says zempc is up.
    zem_ = std::make_unique<TZemUnderTest>([] { return true; });
  }

  void TearDown() override {
    zem_.reset();
    unsetenv("ZEM_BACKEND");
    unsetenv("ZEM_REMOTE_SESSION");
    if (HasFailure() && probe_) {
      for (const auto& line : probe_->OutputLines()) std::cout << "probe: " << line << "\n";
    }
  }

  // The desktop point a full-screen pen point maps to.
  TXPoint Mapped(int penX, int penY) const {
    return {penX * screen_.x / 640, penY * screen_.y / 240};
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
  std::string NextText(std::chrono::milliseconds limit = 3s) {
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

  static std::string Motion(const TXPoint& point) {
    return "motion " + std::to_string(point.x) + ".00 " + std::to_string(point.y) + ".00";
  }

  std::unique_ptr<TChildProcess> probe_;
  std::unique_ptr<TXSession> x_;
  std::unique_ptr<TZemUnderTest> zem_;
  TXPoint screen_{};
};

// A screen request answers the picture of the PipeWire stream where the form's hole lies: the
// probe's pattern, byte for byte.
// It comes first: after a window of an earlier test has closed, mutter's stream was seen to keep
// showing a picture a few levels off (up to 5 of 16) in this area for seconds, with nothing else
// changing on the monitor (mutter 43, headless).
TEST_F(MutterEndToEndTest, AScreenRequestReturnsTheProbesPatternByteExact) {
  // Leave full screen with the pointer in the monitor's corner, away from the hole.
  Send(Join({FullScreenOn, PenPacket(0, 0), Packet(0xFF, 0x06, 0x00)}));
  ASSERT_TRUE(WaitForLine(Motion({0, 0})));
  // The form's hole, where the form puts its frame at first (mutter may show the frame elsewhere).
  const int left = 202 + 4, top = 177 + 43;
  TBytes expected = {0xFF, 0xFF, 0xFF};
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 640; x += 2) {
      expected.push_back(static_cast<uint8_t>(ProbePatternLevel(left + x, top + y) << 4 |
                                              ProbePatternLevel(left + x + 1, top + y)));
    }
  }
  // The stream's first frames after zempc's start may still be on their way: the requests go on
  // until one is the pattern, within a while.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  for (int request = 1;; ++request) {
    Send(Packet(0xFF, 0xFF, 0xFF));
    const TBytes answer = zem_->Port().Read(expected.size(), std::chrono::seconds(60));
    ASSERT_EQ(answer.size(), expected.size());
    size_t wrong = 0;
    int worst = 0;  // the largest difference of one pixel's level
    int firstRow = 240, lastRow = -1;
    for (size_t i = 3; i < answer.size(); ++i) {
      if (answer[i] == expected[i]) continue;
      ++wrong;
      for (int shift : {0, 4}) {
        worst = std::max(worst, std::abs((answer[i] >> shift & 15) - (expected[i] >> shift & 15)));
      }
      firstRow = std::min(firstRow, static_cast<int>(i - 3) / 320);
      lastRow = std::max(lastRow, static_cast<int>(i - 3) / 320);
    }
    if (wrong == 0) break;
    std::cout << "screen request " << request << ": " << wrong << " bytes differ, rows " << firstRow
              << "-" << lastRow << ", levels off by up to " << worst << ", in the hole at (" << left
              << "," << top << ")\n";
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the answer is not the probe's pattern";
      break;
    }
  }
}

// Full screen maps the pen onto the whole monitor; relative packets move by their own amount, and
// turned in portrait.
TEST_F(MutterEndToEndTest, PenPacketsLandAtTheMappedPointsInTheNativeWindow) {
  EXPECT_NE(zem_->Log().find("mutter"), std::string::npos) << zem_->Log();
  const TXPoint far = Mapped(639, 239), beside = Mapped(500, 200);
  const struct {
    const char* what;
    TBytes bytes;
    TXPoint at;
  } steps[] = {
      {"full screen (0,0)", Join({FullScreenOn, PenPacket(0, 0)}), {0, 0}},
      {"full screen (639,239)", PenPacket(639, 239), far},
      {"full screen (500,200)", PenPacket(500, 200), beside},
      {"full screen (20,230)", PenPacket(20, 230), Mapped(20, 230)},
      {"relative +5,-2",
       Join({Packet(0xFF, 0x09, 0x00), Packet(0x00, 0x05, 0xFE)}),
       {Mapped(20, 230).x + 5, Mapped(20, 230).y - 2}},
      {"relative portrait +5,-2 turns to +2,+5",
       Join({Packet(0xFF, 0x01, 0x01), Packet(0x00, 0x05, 0xFE)}),
       {Mapped(20, 230).x + 7, Mapped(20, 230).y + 3}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Send(step.bytes);
    EXPECT_TRUE(WaitForLine(Motion(step.at))) << "expected " << Motion(step.at);
  }
}

// A click from the handheld reaches the native window under the pen, which then has the keyboard:
// characters of the layout are typed as on the user's keyboard, Shift included; those it lacks
// are reported and nothing is typed in their place.
TEST_F(MutterEndToEndTest, AClickAndTypedTextReachTheNativeWindow) {
  const TBytes click = Packet(0xFF, 0x02, 0x02);
  Send(Join({Packet(0xFF, 0x0E, 0x01), FullScreenOn,  // keyboard on, full screen
             PenPacket(500, 200), click}));           // left click beside the frame
  ASSERT_TRUE(WaitForLine(Motion(Mapped(500, 200))));
  // The clicks that give the window the focus: mutter may keep a press, or a whole click, for
  // itself while it moves the focus from zempc's frame. Once one press has arrived, every click
  // does.
  const std::string press = "button " + std::to_string(BTN_LEFT) + " 1";
  int clicks = 1;
  while (!WaitForLine(press, 1s) && clicks < 5) {
    Send(click);
    ++clicks;
  }
  std::cout << "clicks until the native window got a press: " << clicks << "\n";
  Send(click);
  EXPECT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 1"));
  EXPECT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 0"));

  const struct {
    TBytes bytes;
    std::string line;
  } steps[] = {
      {Packet(0xFF, 0x08, 'a'), "text a"},
      {Join({Packet(0xFF, 0x0A, 0x01), Packet(0xFF, 0x08, 'b')}), "text B"},  // Shift held
      {Join({Packet(0xFF, 0x0A, 0x00), Packet(0xFF, 0x08, 'c')}), "text c"},
      {Join({Packet(0xFF, 0x0A, 0x01), Packet(0xFF, 0x08, '/'), Packet(0xFF, 0x0A, 0x00)}),
       "text ?"},
      // £ and é are not on the US layout: not typed, and nothing else in their place.
      {Join({Packet(0xFF, 0x08, 0xA3), Packet(0xFF, 0x08, 0xE9), Packet(0xFF, 0x08, 'd')}),
       "text d"},
      {Packet(0xFF, 0x08, '\r'), "key Return"},
  };
  for (const auto& step : steps) {
    Send(step.bytes);
    if (step.line.rfind("text ", 0) == 0) {
      EXPECT_EQ(NextText(), step.line);  // nothing typed before it
    } else {
      EXPECT_TRUE(WaitForLine(step.line, 3s)) << step.line;
    }
  }
  EXPECT_TRUE(WaitUntil(
      [&] {
        return zem_->Log().find("U+00E9") != std::string::npos ||
               zem_->Log().find("eacute") != std::string::npos;
      },
      2s))
      << zem_->Log();
  EXPECT_NE(zem_->Log().find("U+00A3"), std::string::npos) << zem_->Log();
}

}  // namespace
}  // namespace e2e
