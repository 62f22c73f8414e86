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
    } catch (const Exception& error) {
      skipReason_ = error.what();
    }
  }

  static void TearDownTestSuite() {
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
  static std::string skipReason_;
  static bool shown_;
  static std::vector<std::string> reports_;
};

TWaylandConnection* MutterSessionTest::connection_ = nullptr;
e2e::TChildProcess* MutterSessionTest::probe_ = nullptr;
TMutterSession* MutterSessionTest::session_ = nullptr;
TPortalInputSynth* MutterSessionTest::input_ = nullptr;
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

}  // namespace

// Qt's D-Bus wants an application object.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
