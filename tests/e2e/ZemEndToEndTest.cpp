// zempc as a whole: a separate process on the X display, its COM1 a pseudo-terminal on which the
// test plays the handheld. What the handheld sends must show on the desktop (pointer, clicks,
// typed text, zempc's own window), and what zempc answers must come back on the line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/TestWindow.h"
#include "tests/e2e/support/Wait.h"
#include "tests/e2e/support/XSession.h"
#include "tests/e2e/support/ZemUnderTest.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;

// The capture area at the design geometry: the hole of a window at (202, 177).
const TXRect DesignHole{206, 220, 640, 240};

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The settings report, in the order the seven commands are sent.
TBytes Report(uint8_t orientation, uint8_t mouseDown, uint8_t fullScreen, uint8_t hidden,
              uint8_t relative, uint8_t mapFn, uint8_t keyboard) {
  return Join({Packet(0xFF, 0x01, orientation), Packet(0xFF, 0x03, mouseDown),
               Packet(0xFF, 0x06, fullScreen), Packet(0xFF, 0x07, hidden),
               Packet(0xFF, 0x09, relative), Packet(0xFF, 0x0D, mapFn),
               Packet(0xFF, 0x0E, keyboard)});
}

bool ExitedCleanly(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ZemEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TXSession::DisplayOpens()) GTEST_SKIP() << "no X display can be opened";
    x_ = std::make_unique<TXSession>();
  }

  void Start(const TZemValues& values = {}) { zem_ = std::make_unique<TZemUnderTest>(*x_, values); }

  void Send(const TBytes& bytes) { zem_->Port().Write(bytes); }

  // Waits for the pointer to reach the point; on failure says where it is.
  ::testing::AssertionResult PointerReaches(const TXPoint& expected) {
    if (WaitUntil([&] { return x_->Pointer() == expected; }, std::chrono::seconds(5))) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pointer at " << ToString(x_->Pointer()) << ", expected " << ToString(expected);
  }

  ::testing::AssertionResult WindowBecomes(const TXRect& expected) {
    if (WaitUntil([&] { return x_->Geometry(zem_->Window()) == expected; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "zempc's window is " << ToString(x_->Geometry(zem_->Window())) << ", expected "
           << ToString(expected);
  }

  std::unique_ptr<TXSession> x_;
  std::unique_ptr<TZemUnderTest> zem_;
};

TEST_F(ZemEndToEndTest, PenPacketsPlaceThePointerAtTheMappedPoints) {
  Start();
  struct TStep {
    const char* what;
    TBytes bytes;  // settings changes, then the pen packet
    TXPoint expected;
  };
  const TBytes portrait = Packet(0xFF, 0x01, 0x01);
  const TBytes landscape = Packet(0xFF, 0x01, 0x00);
  const TBytes fullScreenOn = Packet(0xFF, 0x06, 0x01);
  const TBytes fullScreenOff = Packet(0xFF, 0x06, 0x00);
  const TBytes relativeOn = Packet(0xFF, 0x09, 0x00);
  std::vector<TStep> steps = {
      {"landscape (0,0)", PenPacket(0, 0), {206, 220}},
      {"landscape (639,239)", PenPacket(639, 239), {845, 459}},
      {"landscape (0,239)", PenPacket(0, 239), {206, 459}},
      {"landscape (320,120)", PenPacket(320, 120), {526, 340}},
      // The client turns to 240 x 640.
      {"portrait (0,0)", Join({portrait, PenPacket(0, 0)}), {445, 220}},
      {"portrait (639,239)", PenPacket(639, 239), {206, 859}},
      {"portrait (0,239)", PenPacket(0, 239), {206, 220}},
      {"portrait (320,120)", PenPacket(320, 120), {325, 540}},
  };
  const bool standardScreen = x_->ScreenSize() == TXPoint{1280, 1024};
  if (standardScreen) {
    const std::vector<TStep> fullScreen = {
        {"portrait, full screen (0,0)", Join({fullScreenOn, PenPacket(0, 0)}), {1274, 0}},
        {"portrait, full screen (639,239)", PenPacket(639, 239), {0, 1022}},
        {"landscape, full screen (639,239)", Join({landscape, PenPacket(639, 239)}), {1278, 1019}},
        {"landscape, full screen (320,120)", PenPacket(320, 120), {640, 512}},
    };
    steps.insert(steps.end(), fullScreen.begin(), fullScreen.end());
  } else {
    steps.push_back({"back to landscape", Join({landscape, PenPacket(0, 0)}), {206, 220}});
  }
  // Relative movement is not scaled and ignores the full-screen setting.
  steps.push_back({"landscape (320,120)", Join({fullScreenOff, PenPacket(320, 120)}), {526, 340}});
  steps.push_back({"relative +5,-2", Join({relativeOn, Packet(0x00, 0x05, 0xFE)}), {531, 338}});
  steps.push_back({"relative portrait +5,-2 turns to +2,+5",
                   Join({portrait, Packet(0x00, 0x05, 0xFE)}),
                   {533, 343}});

  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Send(step.bytes);
    ASSERT_TRUE(PointerReaches(step.expected));
  }
  if (!standardScreen) {
    std::cout << "note: the full-screen points are checked only on a 1280 x 1024 screen\n";
  }
}

TEST_F(ZemEndToEndTest, ClicksAndTypedTextReachTheWindowUnderTheHole) {
  Start();
  TTestWindow window(*x_, DesignHole);
  window.Show();
  window.Focus();

  Send(Join({PenPacket(320, 120), Packet(0xFF, 0x02, 0x02),    // left click
             PenPacket(100, 50), Packet(0xFF, 0x02, 0x06)}));  // right click
  ASSERT_TRUE(WaitUntil([&] {
    window.Pump();
    return window.Presses().size() >= 2;
  }));
  EXPECT_THAT(window.Presses(),
              ElementsAre(TTestWindow::TPress{1, {320, 120}}, TTestWindow::TPress{3, {100, 50}}));

  // The keys go to the focused window; focus it again now that zempc has long been shown, in case
  // its window took the focus when it first appeared.
  window.Focus();
  TBytes typing = Packet(0xFF, 0x0E, 0x01);  // keyboard on
  for (char c : std::string("zem 42")) typing = Join({typing, Packet(0xFF, 0x08, uint8_t(c))});
  typing = Join({typing, Packet(0xFF, 0x0A, 0x01), Packet(0xFF, 0x08, 'a'),  // Shift held
                 Packet(0xFF, 0x0A, 0x00),
                 // No key of the US layout types the pound sign (0xA3 in code page 1252).
                 Packet(0xFF, 0x08, 0xA3),
                 // With the keyboard off a character is dropped, a special key still goes.
                 Packet(0xFF, 0x0E, 0x00), Packet(0xFF, 0x08, 'x'), Packet(0xFF, 0x0F, 0x04)});
  Send(typing);
  const std::string expected = "zem 42A\xA3\x1b";
  EXPECT_TRUE(WaitUntil([&] {
    window.Pump();
    return window.Text().size() >= expected.size();
  }));
  EXPECT_EQ(window.Text(), expected);
}

TEST_F(ZemEndToEndTest, SettingsFromTheHandheldTakeEffectAreReportedAndSavedAtTermination) {
  Start();
  EXPECT_EQ(zem_->FirstReport(), Report(0, 0, 0, 0, 1, 0, 0)) << "the design settings";
  ASSERT_TRUE(WindowBecomes({202, 177, 648, 287}));

  Send(Packet(0xFF, 0x04, 0x01));  // move right by 5
  ASSERT_TRUE(WindowBecomes({207, 177, 648, 287}));

  Send(Join({Packet(0xFF, 0x01, 0x01), Packet(0xFF, 0x03, 0x01), Packet(0xFF, 0x06, 0x01),
             Packet(0xFF, 0x09, 0x00), Packet(0xFF, 0x0E, 0x01), Packet(0xFF, 0x0D, 0x01)}));
  ASSERT_TRUE(WindowBecomes({207, 177, 248, 687})) << "portrait swaps the client's sides";
  EXPECT_EQ(zem_->RequestSettings(), Report(1, 1, 1, 0, 0, 1, 1));

  Send(Packet(0xFF, 0x07, 0x01));  // hide
  EXPECT_TRUE(WaitUntil([&] { return !x_->Viewable(zem_->Window()); }));
  EXPECT_EQ(zem_->RequestSettings(), Report(1, 1, 1, 1, 0, 1, 1));

  const int status = zem_->Terminate();
  EXPECT_TRUE(ExitedCleanly(status)) << "wait status " << status << "\n" << zem_->Log();
  const std::vector<std::pair<std::string, TSettingsValue>> saved = {
      {"COM", int64_t{1}},           {"Orientation", std::string("Portrait")},
      {"ClientWidth", int64_t{240}}, {"ClientHeight", int64_t{640}},
      {"Left", int64_t{207}},        {"Top", int64_t{177}},
      {"Full screen", int64_t{1}},   {"Map Fn to Alt", int64_t{1}},
      {"Mouse down", int64_t{1}},    {"Relative movement", int64_t{1}},
      {"Use keyboard", int64_t{1}},
  };
  for (const auto& [name, value] : saved) {
    SCOPED_TRACE(name);
    EXPECT_EQ(zem_->SavedValue(name), std::optional<TSettingsValue>(value));
  }
}

TEST_F(ZemEndToEndTest, SavedSettingsAreRestoredAtStart) {
  Start({{"Orientation", std::string("Portrait")},
         {"ClientWidth", int64_t{240}},
         {"ClientHeight", int64_t{640}},
         {"Left", int64_t{300}},
         {"Top", int64_t{200}},
         {"Full screen", int64_t{0}},
         {"Map Fn to Alt", int64_t{0}},
         {"Mouse down", int64_t{1}},
         {"Relative movement", int64_t{0}},
         {"Use keyboard", int64_t{1}}});
  EXPECT_TRUE(WindowBecomes({300, 200, 248, 687}));
  EXPECT_EQ(zem_->FirstReport(), Report(1, 1, 0, 0, 1, 0, 1));
  // Portrait: the handheld's bottom-left corner is the capture area's top-left.
  Send(PenPacket(0, 239));
  EXPECT_TRUE(PointerReaches({304, 243}));
}

TEST_F(ZemEndToEndTest, KeysAndButtonsLeftDownAreReleasedWhenZemEnds) {
  Start();
  const unsigned int shift = 1u << 0, control = 1u << 2, button1 = 1u << 8;
  Send(Join({Packet(0xFF, 0x0E, 0x01), Packet(0xFF, 0x0A, 0x01), Packet(0xFF, 0x0B, 0x01),
             PenPacket(320, 120), Packet(0xFF, 0x02, 0x01)}));
  ASSERT_TRUE(WaitUntil([&] {
    return (x_->PointerState() & (shift | control | button1)) == (shift | control | button1);
  })) << "state "
      << x_->PointerState();

  const int status = zem_->Terminate();
  EXPECT_TRUE(ExitedCleanly(status)) << "wait status " << status << "\n" << zem_->Log();
  EXPECT_TRUE(WaitUntil([&] { return (x_->PointerState() & (shift | control | button1)) == 0; }))
      << "state " << x_->PointerState();
}

// A test picture whose blue level changes from pixel to pixel, with red and green that must not
// count: pixel (x, y) has grey level (x + 3y) mod 16 in the top four bits of its blue.
uint8_t PatternLevel(int x, int y) {
  return static_cast<uint8_t>((x + 3 * y) % 16);
}

std::vector<uint32_t> PatternPicture() {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint32_t red = static_cast<uint32_t>(x * 7) & 0xFF;
      const uint32_t green = static_cast<uint32_t>(255 - y);
      pixels.push_back(red << 16 | green << 8 | PatternLevel(x, y) * 17u);
    }
  }
  return pixels;
}

TEST_F(ZemEndToEndTest, AScreenRequestReturnsThePictureUnderTheHole) {
  Start();
  TTestWindow window(*x_, DesignHole);
  const std::vector<uint32_t> picture = PatternPicture();
  window.SetPicture(picture);
  window.Show();
  ASSERT_TRUE(WaitUntil([&] { return x_->ReadScreen(DesignHole) == picture; }))
      << "the picture does not show through the hole";

  TBytes expected = {0xFF, 0xFF, 0xFF};
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 640; x += 2) {
      expected.push_back(static_cast<uint8_t>(PatternLevel(x, y) << 4 | PatternLevel(x + 1, y)));
    }
  }
  Send(Packet(0xFF, 0xFF, 0xFF));
  const TBytes answer = zem_->Port().Read(expected.size(), std::chrono::seconds(60));
  ASSERT_EQ(answer.size(), expected.size());
  const auto [got, wanted] = std::mismatch(answer.begin(), answer.end(), expected.begin());
  EXPECT_TRUE(got == answer.end()) << "first difference at byte " << (got - answer.begin()) << ": "
                                   << int(*got) << " instead of " << int(*wanted);

  // Nothing follows the image: the next answer is a settings report.
  EXPECT_EQ(zem_->RequestSettings(), Report(0, 0, 0, 0, 1, 0, 0));
}

// What the window system shows and what zempc believes must agree under any window manager: the
// pen maps into the hole where the window really is, nudges move the real window by 5 pixels, a
// drag of the caption moves it by the pointer's movement, and the position saved is the real one.
class ZemGeometryTest : public ZemEndToEndTest {
 protected:
  TXRect Real() { return x_->Geometry(zem_->Window()); }

  // Waits until the window has stopped moving and returns where it is.
  TXRect Settled() {
    TXRect last = Real();
    auto stableSince = Clock::now();
    WaitUntil([&] {
      const TXRect now = Real();
      if (now != last) {
        last = now;
        stableSince = Clock::now();
      }
      return Clock::now() - stableSince > std::chrono::milliseconds(700);
    });
    return last;
  }

  // Settings that restore a landscape window of 640 x 240 at (left, top).
  static TZemValues At(int left, int top) {
    return {{"Orientation", std::string("Landscape")},
            {"ClientWidth", int64_t{640}},
            {"ClientHeight", int64_t{240}},
            {"Left", int64_t{left}},
            {"Top", int64_t{top}}};
  }

  // The pen's (0, 0), (639, 239) and (320, 120) land on the first, last and middle pixel of the
  // hole of the window as X has it (client 640 x 240, landscape). Points off the screen, which
  // the pointer cannot reach, are left out.
  ::testing::AssertionResult PenMapsInto(const TXRect& window) {
    const TXPoint screen = x_->ScreenSize();
    for (const auto& [pen, expected] :
         {std::pair{TXPoint{0, 0}, TXPoint{window.x + 4, window.y + 43}},
          std::pair{TXPoint{639, 239}, TXPoint{window.x + 643, window.y + 282}},
          std::pair{TXPoint{320, 120}, TXPoint{window.x + 324, window.y + 163}}}) {
      if (expected.x < 0 || expected.y < 0 || expected.x >= screen.x || expected.y >= screen.y) {
        continue;
      }
      Send(PenPacket(pen.x, pen.y));
      auto result = PointerReaches(expected);
      if (!result) return result << " for pen " << ToString(pen);
    }
    return ::testing::AssertionSuccess();
  }

  void ExpectSaved(const TXRect& window) {
    const int status = zem_->Terminate();
    EXPECT_TRUE(ExitedCleanly(status)) << zem_->Log();
    EXPECT_EQ(zem_->SavedValue("Left"), std::optional<TSettingsValue>(int64_t{window.x}));
    EXPECT_EQ(zem_->SavedValue("Top"), std::optional<TSettingsValue>(int64_t{window.y}));
  }
};

TEST_F(ZemGeometryTest, TheRestoredPositionIsWhereTheWindowIsAndWhereZemBelievesIt) {
  const std::string wm = TXSession::WindowManager();
  const struct {
    int left, top;
    bool exact;  // the window appears exactly there
  } cases[] = {
      {300, 250, true},
      {0, 0, true},
      // Off screen: placed as stored without a window manager; a manager may hold it on screen,
      // and then zempc follows it.
      {-5000, -100, wm.empty()},
      {900, 2000, wm.empty()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top));
    Start(At(c.left, c.top));
    const TXRect window = Settled();
    EXPECT_EQ(window.width, 648);
    EXPECT_EQ(window.height, 287);
    if (c.exact) {
      EXPECT_EQ(window, (TXRect{c.left, c.top, 648, 287}));
    }
    EXPECT_TRUE(PenMapsInto(window));
    // A nudge to the right moves the real window by exactly 5 pixels.
    Send(Packet(0xFF, 0x04, 0x01));
    const TXRect nudged{window.x + 5, window.y, 648, 287};
    if (c.exact) {
      EXPECT_TRUE(WindowBecomes(nudged));
      EXPECT_TRUE(PenMapsInto(nudged));
    }
    const TXRect last = Settled();
    EXPECT_TRUE(PenMapsInto(last));
    ExpectSaved(last);
    zem_.reset();
  }
}

// A window manager that takes its time over a new window (a busy machine): zempc starts while
// the manager is held up for longer than a window system normally needs to place a window, and
// the handheld nudges the window meanwhile. The window must end where it was stored plus the
// nudge, with zempc mapping the pen into it.
TEST_F(ZemGeometryTest, AWindowManagerSlowToPlaceTheWindowStillPutsItWhereItWasStored) {
  const char* wmPid = std::getenv("ZEM_WM_PID");
  if (TXSession::WindowManager().empty() || wmPid == nullptr) {
    GTEST_SKIP() << "needs a window manager whose process id is in ZEM_WM_PID";
  }
  const pid_t manager = static_cast<pid_t>(std::stol(wmPid));
  ASSERT_EQ(kill(manager, SIGSTOP), 0);
  try {
    // The link answers while the window waits for the manager.
    zem_ = std::make_unique<TZemUnderTest>([] { return true; }, At(300, 250));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Send(Packet(0xFF, 0x04, 0x01));  // right by 5
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } catch (...) {
    kill(manager, SIGCONT);
    throw;
  }
  kill(manager, SIGCONT);
  zem_->WaitForWindow(*x_);
  const TXRect nudged{305, 250, 648, 287};
  EXPECT_TRUE(WindowBecomes(nudged));
  EXPECT_EQ(Settled(), nudged);
  EXPECT_TRUE(PenMapsInto(nudged));
  ExpectSaved(nudged);
}

TEST_F(ZemGeometryTest, DraggingTheCaptionMovesTheWindowByThePointersMovement) {
  Start(At(300, 250));
  ASSERT_TRUE(WindowBecomes({300, 250, 648, 287}));
  // A point of the caption strip right of the caption text.
  const TXPoint grab{300 + 200, 250 + 10};
  x_->MovePointer(grab);
  ASSERT_TRUE(PointerReaches(grab));
  x_->Button(true);
  // A window manager takes the drag over once it has zempc's message, and the pointer's
  // movement before that is lost: nudge the pointer until the window follows.
  TXPoint base = grab;
  for (int k = 1; k <= 20 && Real() == TXRect{300, 250, 648, 287}; ++k) {
    base = {grab.x + k, grab.y};
    x_->MovePointer(base);
    WaitUntil([&] { return Real() != TXRect{300, 250, 648, 287}; }, std::chrono::milliseconds(200));
  }
  const TXRect start = Settled();
  ASSERT_NE(start, (TXRect{300, 250, 648, 287})) << "the window does not follow the pointer";

  const TXPoint delta{60, 40};
  constexpr int steps = 6;
  for (int step = 1; step <= steps; ++step) {
    const TXPoint to{base.x + delta.x * step / steps, base.y + delta.y * step / steps};
    x_->MovePointer(to);
    WaitUntil(
        [&] {
          return Real() == TXRect{start.x + to.x - base.x, start.y + to.y - base.y, 648, 287};
        },
        std::chrono::seconds(1));
  }
  x_->Button(false);
  const TXRect moved{start.x + delta.x, start.y + delta.y, 648, 287};
  EXPECT_TRUE(WindowBecomes(moved)) << "dragged from " << ToString(start);
  EXPECT_EQ(Settled(), moved);
  EXPECT_TRUE(PenMapsInto(moved));
  Send(Packet(0xFF, 0x04, 0x03));  // down by 5
  const TXRect nudged{moved.x, moved.y + 5, 648, 287};
  EXPECT_TRUE(WindowBecomes(nudged));
  EXPECT_TRUE(PenMapsInto(nudged));
  ExpectSaved(nudged);
}

TEST_F(ZemGeometryTest, QuickSizeChangesEndAtTheLastOneAndThePenFollowsAtOnce) {
  Start(At(200, 150));
  ASSERT_TRUE(WindowBecomes({200, 150, 648, 287}));

  // Portrait and a pen at once: the handheld's (0, 239) is the top-left of the turned client.
  Send(Join({Packet(0xFF, 0x01, 0x01), PenPacket(0, 239)}));
  EXPECT_TRUE(PointerReaches({204, 193}));
  Send(PenPacket(0, 0));
  EXPECT_TRUE(PointerReaches({204 + 239, 193}));
  EXPECT_TRUE(WindowBecomes({200, 150, 248, 687}));

  // Quick portrait/landscape pairs end in landscape with a landscape-shaped window.
  TBytes pairs;
  for (int i = 0; i < 5; ++i) {
    pairs = Join({pairs, Packet(0xFF, 0x01, 0x00), Packet(0xFF, 0x01, 0x01)});
  }
  Send(Join({pairs, Packet(0xFF, 0x01, 0x00)}));
  EXPECT_TRUE(WindowBecomes({200, 150, 648, 287}));
  EXPECT_EQ(Settled(), (TXRect{200, 150, 648, 287}));

  // The size key held: every step counts.
  TBytes wider;
  for (int i = 0; i < 20; ++i) wider = Join({wider, Packet(0xFF, 0x05, 0x00)});
  Send(wider);
  EXPECT_TRUE(WindowBecomes({200, 150, 748, 287}));
  EXPECT_EQ(Settled(), (TXRect{200, 150, 748, 287}));
  const int status = zem_->Terminate();
  EXPECT_TRUE(ExitedCleanly(status)) << zem_->Log();
  EXPECT_EQ(zem_->SavedValue("ClientWidth"), std::optional<TSettingsValue>(int64_t{740}));
  EXPECT_EQ(zem_->SavedValue("ClientHeight"), std::optional<TSettingsValue>(int64_t{240}));
  EXPECT_EQ(zem_->SavedValue("Orientation"),
            std::optional<TSettingsValue>(std::string("Landscape")));
}

TEST_F(ZemGeometryTest, SizesAndPositionsBeyondWhatXShowsAreClampedAndSavedAsShown) {
  Start({{"ClientWidth", int64_t{2147483641}},
         {"ClientHeight", int64_t{240}},
         {"Left", int64_t{0}},
         {"Top", int64_t{0}}});
  Send(Packet(0xFF, 0x05, 0x00));  // one step wider
  EXPECT_EQ(zem_->RequestSettings().size(), 21u) << "zempc still answers";
  const TXRect window = Settled();
  // A window manager may hold the window to the screen; zempc then takes the size it gave.
  if (TXSession::WindowManager().empty()) {
    EXPECT_EQ(window.width, 32767);
  }
  const int status = zem_->Terminate();
  EXPECT_TRUE(ExitedCleanly(status)) << zem_->Log();
  EXPECT_EQ(zem_->SavedValue("ClientWidth"),
            std::optional<TSettingsValue>(int64_t{window.width - 8}));
}

}  // namespace
}  // namespace e2e
