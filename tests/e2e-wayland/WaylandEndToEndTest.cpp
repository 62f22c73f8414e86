// zempc on a wlroots compositor, end to end: the handheld on a pseudo-terminal, zempc's frame a
// layer surface, and under its hole a native Wayland window (the probe) that reports what reaches
// it. The test moves a pointer of its own (a second virtual pointer) to find where the frame lies.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_wlr/WlrInputSynth.h"
#include "backends/wayland_wlr/tests/probe/ProbePattern.h"
#include "tests/e2e/support/ChildProcess.h"
#include "tests/e2e/support/ScopedEnvironment.h"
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

class WaylandEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
      GTEST_SKIP() << "No Wayland compositor: WAYLAND_DISPLAY is not set (scripts/test-wayland.sh "
                      "starts a headless sway)";
    }
    if (!TXSession::DisplayOpens()) GTEST_SKIP() << "the compositor's XWayland cannot be opened";
    probe_ =
        std::make_unique<TChildProcess>(TChildOptions{ZEM_WAYLAND_PROBE, {}, {}, false, true, {}});
    // The probe covers the output once it is shown at the output's (XWayland's root's) size.
    x_ = std::make_unique<TXSession>();
    const TXPoint screen = x_->ScreenSize();
    ASSERT_TRUE(
        WaitForLine("shown " + std::to_string(screen.x) + " " + std::to_string(screen.y), 10s))
        << "the probe window did not cover the output";
    connection_ = std::make_unique<TWaylandConnection>();
    pointer_ = std::make_unique<TWlrInputSynth>(*connection_, 0ms);
    setenv("ZEM_BACKEND", "wayland-wlr", 1);
    zem_ = std::make_unique<TZemUnderTest>(
        [this] { return !ProbeSees(kFrameLeft + 20, kFrameTop + 10); }, values_);
  }

  void TearDown() override {
    zem_.reset();
    pointer_.reset();
    connection_.reset();
    unsetenv("ZEM_BACKEND");
  }

  // Where the form puts the frame at first, and its outer size: the hole is 640 x 240.
  static constexpr int kFrameLeft = 202, kFrameTop = 177, kFrameWidth = 648, kFrameHeight = 287;

  // Moves the test's own pointer.
  void MoveTo(int x, int y) {
    pointer_->SetCursorPos(x, y);
    connection_->Flush();
  }
  void Click() {
    pointer_->mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
    pointer_->mouse_event(MOUSEEVENTF_LEFTUP, 0, 0);
    connection_->Flush();
  }

  // Whether the probe, not the frame, gets the pointer at (x, y): the pointer goes there and then
  // to a mark in the probe's open corner, and the probe's report up to the mark tells.
  bool ProbeSees(int x, int y, bool* buttonSeen = nullptr) {
    mark_ = mark_ == 1 ? 2 : 1;
    MoveTo(x, y);
    MoveTo(mark_, 1);
    return SeenBeforeMark(Motion(x, y), buttonSeen);
  }
  // Reads the probe's report up to the mark's motion: whether `wanted` came before it.
  bool SeenBeforeMark(const std::string& wanted, bool* buttonSeen = nullptr) {
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<std::string> line =
          probe_->ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
              deadline - std::chrono::steady_clock::now()));
      if (!line) break;
      if (*line == Motion(mark_, 1)) return seen;
      if (*line == wanted) seen = true;
      if (buttonSeen != nullptr && line->rfind("button ", 0) == 0) *buttonSeen = true;
    }
    ADD_FAILURE() << "the probe did not report the pointer at the mark";
    return seen;
  }

  // The frame's edges, found with the test's pointer: each pixel just outside belongs to the
  // probe, each pixel of the frame to the frame, and the hole's edge pixels to the probe again.
  void ExpectFrameAt(int left, int top) {
    const int right = left + kFrameWidth, bottom = top + kFrameHeight;
    const int midX = left + 300, midY = top + 100;
    const struct {
      const char* what;
      int x, y;
      bool probe;
    } points[] = {
        {"left of the frame", left - 1, midY, true},
        {"left border", left, midY, false},
        {"left border, inner pixel", left + 3, midY, false},
        {"hole, first column", left + 4, midY, true},
        {"hole, last column", right - 5, midY, true},
        {"right border", right - 4, midY, false},
        {"right border, outer pixel", right - 1, midY, false},
        {"right of the frame", right, midY, true},
        {"above the frame", midX, top - 1, true},
        {"band, top row", midX, top, false},
        {"band, last row", midX, top + 42, false},
        {"hole, first row", midX, top + 43, true},
        {"hole, last row", midX, bottom - 5, true},
        {"bottom border", midX, bottom - 4, false},
        {"bottom border, outer row", midX, bottom - 1, false},
        {"below the frame", midX, bottom, true},
    };
    for (const auto& point : points) {
      EXPECT_EQ(ProbeSees(point.x, point.y), point.probe)
          << point.what << " (" << point.x << "," << point.y << ")";
    }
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

  static std::string Motion(int x, int y) {
    return "motion " + std::to_string(x) + ".00 " + std::to_string(y) + ".00";
  }

  std::unique_ptr<TChildProcess> probe_;
  std::unique_ptr<TXSession> x_;
  std::unique_ptr<TWaylandConnection> connection_;
  std::unique_ptr<TWlrInputSynth> pointer_;
  std::unique_ptr<TZemUnderTest> zem_;
  TZemValues values_;
  int mark_ = 1;
};

// The frame lies exactly at the form's Left and Top; its hole passes the pointer and clicks to the
// native window below, its border and band keep them.
TEST_F(WaylandEndToEndTest, TheFrameLiesAtLeftTopAndOnlyItsHoleIsClickThrough) {
  ExpectFrameAt(kFrameLeft, kFrameTop);

  bool button = false;
  MoveTo(kFrameLeft + 1, kFrameTop + 100);  // the left border
  Click();
  const int holeX = kFrameLeft + 300, holeY = kFrameTop + 100;
  MoveTo(holeX, holeY);
  MoveTo(mark_, 1);
  EXPECT_TRUE(SeenBeforeMark(Motion(holeX, holeY), &button));
  EXPECT_FALSE(button) << "a click on the border reached the window below";

  MoveTo(holeX, holeY);
  Click();
  EXPECT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 1"));
  EXPECT_TRUE(WaitForLine("button " + std::to_string(BTN_LEFT) + " 0"));
}

// The pen maps onto the hole (not full screen): its corners land on the hole's corner pixels, in
// the native window below.
TEST_F(WaylandEndToEndTest, PenPointsInTheHoleLandOnTheNativeWindow) {
  const int holeLeft = kFrameLeft + 4, holeTop = kFrameTop + 43;
  const struct { int penX, penY; } points[] = {{0, 0}, {639, 0}, {0, 239}, {639, 239}, {320, 120}};
  for (const auto& point : points) {
    Send(PenPacket(point.penX, point.penY));
    EXPECT_TRUE(WaitForLine(Motion(holeLeft + point.penX, holeTop + point.penY)))
        << "pen " << point.penX << "," << point.penY;
  }
}

// Dragging the caption moves the frame by exactly the pointer's travel: the frame's edges, the
// pen's mapping and the saved Left and Top all follow.
TEST_F(WaylandEndToEndTest, DraggingTheCaptionMovesTheFrameByThePointerDelta) {
  const int dx = 37, dy = -25;
  MoveTo(kFrameLeft + 40, kFrameTop + 10);
  pointer_->mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
  MoveTo(kFrameLeft + 40 + dx, kFrameTop + 10 + dy);
  pointer_->mouse_event(MOUSEEVENTF_LEFTUP, 0, 0);
  connection_->Flush();
  // The frame has moved once the probe gets the pointer where the band was.
  ASSERT_TRUE(WaitUntil([&] { return ProbeSees(kFrameLeft + 20, kFrameTop + 28); }, 5s));
  ExpectFrameAt(kFrameLeft + dx, kFrameTop + dy);

  Send(PenPacket(0, 0));
  EXPECT_TRUE(WaitForLine(Motion(kFrameLeft + dx + 4, kFrameTop + dy + 43)));

  zem_->Terminate();
  EXPECT_EQ(zem_->SavedValue("Left"), TSettingsValue{int64_t{kFrameLeft + dx}});
  EXPECT_EQ(zem_->SavedValue("Top"), TSettingsValue{int64_t{kFrameTop + dy}});
}

// The pen's points land exactly, in the native window: full screen maps the pen onto the whole
// output, and the points chosen lie outside the frame.
TEST_F(WaylandEndToEndTest, PenPacketsLandAtTheMappedPointsInTheNativeWindow) {
  EXPECT_TRUE(zem_->Log().find("wlr virtual pointer") != std::string::npos) << zem_->Log();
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
TEST_F(WaylandEndToEndTest, ClicksAndTypedTextReachTheNativeWindow) {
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
      {Packet(0xFF, 0x08, 0xA3), "text £"},
      {Packet(0xFF, 0x08, 0x80), "text €"},
      {Packet(0xFF, 0x08, 0xE9), "text é"},
      {Packet(0xFF, 0x08, '\r'), "key Return"},
  };
  for (const auto& step : steps) {
    Send(step.bytes);
    EXPECT_TRUE(WaitForLine(step.line, 2s)) << step.line;
  }
  if (HasFailure()) {
    for (const auto& line : probe_->OutputLines()) std::cout << "probe: " << line << "\n";
  }
}

TEST_F(WaylandEndToEndTest, AScreenRequestReturnsTheNativeWindowUnderTheHole) {
  // The hole's picture below is read through the frame where the form put it.
  const int left = kFrameLeft + 4, top = kFrameTop + 43;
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

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The compositor goes away while zempc runs, with a key held down: zempc says why and ends as
// "Exit" does (the settings saved), promptly, neither hanging on the dead connection nor spinning
// on it. It runs on a sway of its own, which it stops.
TEST(WaylandCompositorLossTest, ZempcEndsWithAMessageWhenTheCompositorGoesAway) {
  TChildOptions options{
      "/bin/bash",
      {"-c",
       "source \"$0\" && start_sway || exit 3; echo \"wayland $WAYLAND_DISPLAY\"; "
       "echo \"x $DISPLAY\"; echo \"sway $ZEM_SWAY_PID\"; read -r _",
       ZEM_WAYLAND_SESSION_SCRIPT},
      {},
      true,
      true,
      {}};
  TChildProcess session(options);
  std::map<std::string, std::string> said;
  while (said.size() < 3) {
    const std::optional<std::string> line = session.ReadLine(20s);
    if (!line) GTEST_SKIP() << "a headless sway of the test's own did not start";
    const size_t space = line->find(' ');
    if (space != std::string::npos) said[line->substr(0, space)] = line->substr(space + 1);
  }
  TScopedEnvironment environment;
  environment.Set("WAYLAND_DISPLAY", said["wayland"]);
  environment.Set("DISPLAY", said["x"]);
  environment.Set("ZEM_BACKEND", "wayland-wlr");

  TZemUnderTest zem([] { return true; });
  ASSERT_NE(zem.Log().find("GTK layer surface"), std::string::npos) << zem.Log();
  zem.Port().Write(Join({Packet(0xFF, 0x0E, 0x01), Packet(0xFF, 0x0A, 0x01)}));  // Shift held
  ASSERT_EQ(zem.RequestSettings().size(), 21u) << zem.Log();

  ASSERT_EQ(kill(std::stoi(said["sway"]), SIGTERM), 0);
  const std::optional<int> status = zem.Process().Wait(15s);
  ASSERT_TRUE(status.has_value()) << "zempc still runs after the compositor went away:\n"
                                  << zem.Log();
  // The compositor takes its XWayland with it: zempc ends through its own shutdown when it finds
  // the Wayland connection broken (status 0), and through the window system's library when it
  // finds the X11 one broken first or during that shutdown (status 1). The settings are saved
  // either way.
  const std::string log = zem.Log();
  EXPECT_TRUE(log.find("connection to the Wayland compositor is lost") != std::string::npos ||
              log.find("the display went away; the settings were saved") != std::string::npos)
      << log;
  if (log.find("The X11 connection broke") == std::string::npos) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  }
  EXPECT_EQ(zem.SavedValue("Left"), TSettingsValue{int64_t{202}}) << "the settings were not saved";
}

}  // namespace
}  // namespace e2e
