// The remote-desktop session against a real mutter: a headless mutter with PipeWire started by
// scripts/test-wayland.sh, with the tests' native probe window covering its monitor. Without
// mutter's RemoteDesktop interface on the session bus the tests are skipped.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_portal/DBusSignal.h"
#include "backends/wayland_portal/MutterSession.h"
#include "backends/wayland_portal/PipeWireScreenReader.h"
#include "backends/wayland_portal/PortalInputSynth.h"
#include "backends/wayland_wlr/tests/probe/ProbePattern.h"
#include "platform/Exception.h"
#include "tests/e2e/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// One connection, session, probe window and synthesiser for all the tests.
class MutterSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) return;
    if (!MutterRemoteDesktopPresent()) {
      skipReason_ = "mutter's RemoteDesktop interface is not on the session bus (not GNOME)";
      return;
    }
    try {
      session_ = new TMutterSession();
      session_->Start();
      connection_ = new TWaylandConnection();
      probe_ = new e2e::TChildProcess({ZEM_WAYLAND_PROBE, {"--fullscreen"}, {}, false, true, {}});
      input_ = new TPortalInputSynth(*session_, *connection_,
                                     [](const std::string& line) { reports_.push_back(line); });
      const auto start = std::chrono::steady_clock::now();
      screen_ = new TPipeWireScreenReader(*session_);
      const bool frame = screen_->WaitForFrame(5000);
      std::cout << "PipeWire stream: first frame " << (frame ? "after " : "not within ")
                << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                       .count()
                << " ms\n";
    } catch (const Exception& error) {
      skipReason_ = error.what();
    }
  }

  static void TearDownTestSuite() {
    delete screen_;
    delete input_;
    delete session_;
    delete probe_;
    delete connection_;
    input_ = nullptr;
    session_ = nullptr;
    probe_ = nullptr;
    connection_ = nullptr;
  }

  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
      GTEST_SKIP() << "No Wayland compositor: WAYLAND_DISPLAY is not set (scripts/test-wayland.sh "
                      "starts a headless mutter)";
    }
    if (!skipReason_.empty()) GTEST_SKIP() << "No usable mutter: " << skipReason_;
    ASSERT_TRUE(WaitForProbeShown()) << "the probe window did not cover the monitor";
  }

  static bool WaitForProbeShown() {
    if (shown_) return true;
    const TRect area = session_->Stream().area;
    shown_ = WaitForLine(
        "shown " + std::to_string(area.Width()) + " " + std::to_string(area.Height()), 10s);
    if (shown_) {
      // The probe takes the keyboard focus when the pointer clicks into it.
      input_->SetCursorPos(area.Width() / 2, area.Height() / 2);
      input_->mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
      input_->mouse_event(MOUSEEVENTF_LEFTUP, 0, 0);
      WaitForLine("button " + std::to_string(BTN_LEFT) + " 0");
    }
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

  static std::string Motion(int x, int y) {
    return "motion " + std::to_string(x) + ".00 " + std::to_string(y) + ".00";
  }

  static void Tap(uint8_t vk) {
    input_->keybd_event(vk, 0);
    input_->keybd_event(vk, KEYEVENTF_KEYUP);
  }

  static TWaylandConnection* connection_;
  static e2e::TChildProcess* probe_;
  static TMutterSession* session_;
  static TPortalInputSynth* input_;
  static TPipeWireScreenReader* screen_;
  static std::string skipReason_;
  static bool shown_;
  static std::vector<std::string> reports_;
};

// The suite's session seen through a record of the keys and buttons sent to it; Lose() ends it as
// the desktop would, after which nothing reaches the real session.
class TRecordingSession : public IRemoteSession {
 public:
  explicit TRecordingSession(IRemoteSession& real) : real_(real) {}
  void Start() override {}
  const TSharedStream& Stream() const override { return real_.Stream(); }
  int OpenPipeWire() override { return -1; }
  void PointerMotionAbsolute(double x, double y) override {
    if (live_) real_.PointerMotionAbsolute(x, y);
  }
  void PointerMotionRelative(double dx, double dy) override {
    if (live_) real_.PointerMotionRelative(dx, dy);
  }
  void PointerButton(int32_t button, bool down) override {
    sent.push_back("button " + std::to_string(button) + (down ? " down" : " up"));
    if (live_) real_.PointerButton(button, down);
  }
  void KeyboardKeycode(uint32_t keycode, bool down) override {
    sent.push_back("key " + std::to_string(keycode) + (down ? " down" : " up"));
    if (live_) real_.KeyboardKeycode(keycode, down);
  }
  bool KeyboardKeysym(uint32_t keysym, bool down) override {
    sent.push_back("keysym " + std::to_string(keysym) + (down ? " down" : " up"));
    return live_ && real_.KeyboardKeysym(keysym, down);
  }
  bool Live() const override { return live_; }
  void SetClosedHandler(TClosed closed) override { closed_ = std::move(closed); }
  std::string Description() const override { return "recording"; }

  void Lose() {
    live_ = false;
    if (closed_) closed_("the test ended it");
  }

  std::vector<std::string> sent;

 private:
  IRemoteSession& real_;
  bool live_ = true;
  TClosed closed_;
};

TWaylandConnection* MutterSessionTest::connection_ = nullptr;
e2e::TChildProcess* MutterSessionTest::probe_ = nullptr;
TMutterSession* MutterSessionTest::session_ = nullptr;
TPortalInputSynth* MutterSessionTest::input_ = nullptr;
TPipeWireScreenReader* MutterSessionTest::screen_ = nullptr;
std::string MutterSessionTest::skipReason_;
bool MutterSessionTest::shown_ = false;
std::vector<std::string> MutterSessionTest::reports_;

TEST_F(MutterSessionTest, TheStreamIsTheWholeMonitor) {
  const TRect area = session_->Stream().area;
  EXPECT_EQ(area, (TRect{0, 0, 1280, 1024}));
  EXPECT_NE(session_->Stream().node, 0u);
}

TEST_F(MutterSessionTest, CursorLandsOnTheExactPixelAndFarPointsStopAtTheEdge) {
  const TRect area = session_->Stream().area;
  const struct {
    int x, y, wantX, wantY;
  } cases[] = {
      {300, 120, 300, 120},
      {0, 0, 0, 0},
      {area.right - 1, area.bottom - 1, area.right - 1, area.bottom - 1},
      {641, 239, 641, 239},
      {1, 1, 1, 1},
      {-50, 5000, 0, area.bottom - 1},
  };
  for (const auto& c : cases) {
    input_->SetCursorPos(c.x, c.y);
    EXPECT_TRUE(WaitForLine(Motion(c.wantX, c.wantY)))
        << "SetCursorPos(" << c.x << ", " << c.y << ") did not land at (" << c.wantX << ", "
        << c.wantY << ")";
  }
}

TEST_F(MutterSessionTest, RelativeMovesAreAddedUnscaled) {
  input_->SetCursorPos(400, 300);
  ASSERT_TRUE(WaitForLine(Motion(400, 300)));
  input_->mouse_event(MOUSEEVENTF_MOVE, 5, -2);
  EXPECT_TRUE(WaitForLine(Motion(405, 298)));
  input_->mouse_event(MOUSEEVENTF_MOVE, -120, 90);
  EXPECT_TRUE(WaitForLine(Motion(285, 388)));
}

TEST_F(MutterSessionTest, ButtonsReachTheWindowUnderThePointer) {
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

// The headless mutter has a US layout: letters, digits and Shift type as on the user's keyboard;
// £ é ü are not on it: mutter refuses their keysyms, so they are reported and nothing is typed in
// their place.
TEST_F(MutterSessionTest, TypedTextFollowsTheLayoutAndOffLayoutCharactersAreReportedNotMistyped) {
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

  input_->TypeCharacter('?');
  EXPECT_EQ(NextText(), "?");

  reports_.clear();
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

// The frames of the stream show the probe's pattern: the answer is the pattern byte for byte,
// and points off the monitor answer all bits set.
TEST_F(MutterSessionTest, ScreenAnswerIsTheWindowsPatternByteForByte) {
  const TRect output = screen_->PrimaryScreen();
  const TRect area{100, 50, 740, 290};  // 640 x 240 inside the probe
  // The probe's first frames may still be on their way: the pattern must show within a while.
  int wrong = 0;
  TScreenSnapshot snapshot;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    snapshot = screen_->Snapshot(area);
    wrong = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        wrong += snapshot.Pixel(x, y) != ProbePatternColorValue(x, y);
  } while (wrong != 0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(snapshot.area, area);
  EXPECT_EQ(wrong, 0) << std::hex << "at the corner: " << snapshot.Pixel(100, 50) << " instead of "
                      << ProbePatternColorValue(100, 50);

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

  // The time one answer for the handheld's area takes, for the record.
  std::vector<double> ms;
  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    screen_->Snapshot(area);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "PipeWire snapshot 640x240: median " << ms[5] << " ms, max " << ms[9] << " ms\n";
}

// What is held down goes with a lost session (the desktop lets go of a session's keys and buttons):
// the synthesiser forgets it, sends no releases into the ended session nor on its own end, and
// Shift no longer counts as held for what it types next. While the session lives, the same
// presses are released at the end.
TEST_F(MutterSessionTest, ALostSessionTakesWhatTheSynthesiserHeld) {
  const std::string shiftDown = "key " + std::to_string(KEY_LEFTSHIFT) + " down";
  const std::string shiftUp = "key " + std::to_string(KEY_LEFTSHIFT) + " up";
  const std::string buttonUp = "button " + std::to_string(BTN_LEFT) + " up";
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "session lost" : "session live");
    TRecordingSession session(*session_);
    {
      TPortalInputSynth input(session, *connection_, [](const std::string&) {});
      input.SetCursorPos(640, 512);
      input.keybd_event(vk::VK_SHIFT, 0);
      input.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
      session.sent.clear();
      if (lost) {
        session.Lose();
        input.SessionLost();
        input.ReleaseAll();
        EXPECT_TRUE(session.sent.empty()) << "released into the ended session: " << session.sent[0];
      }
    }  // the synthesiser ends: it lets go of what it holds
    if (lost) {
      EXPECT_TRUE(session.sent.empty()) << "released on its end: " << session.sent[0];
    } else {
      std::sort(session.sent.begin(), session.sent.end());
      EXPECT_EQ(session.sent, (std::vector<std::string>{buttonUp, shiftUp}));
    }
  }
  // After the loss Shift is not taken as held: a capital letter presses it again.
  TRecordingSession session(*session_);
  TPortalInputSynth input(session, *connection_, [](const std::string&) {});
  input.keybd_event(vk::VK_SHIFT, 0);
  session.Lose();
  input.SessionLost();
  session.sent.clear();
  input.TypeCharacter('A');
  ASSERT_FALSE(session.sent.empty());
  EXPECT_EQ(session.sent.front(), shiftDown);
  input.ReleaseAll();
  EXPECT_EQ(session.sent.back(), shiftUp);
}

}  // namespace
