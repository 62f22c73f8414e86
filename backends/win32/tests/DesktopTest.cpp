// Input, screen reading and the frame window on the real Win32 desktop (under Wine: an Xvfb
// display). The pointer is checked with GetCursorPos inside the test, the screen against a window
// of known colours.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "backends/win32/Win32Application.h"
#include "backends/win32/Win32InputSynth.h"
#include "backends/win32/Win32ScreenReader.h"
#include "backends/win32/Win32WindowSurface.h"
#include "classlib/Form.h"
#include "classlib/Menu.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Dispatches messages until the condition holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  // The condition is checked before each round, so one that already holds returns true at once.
  // Each round dispatches every queued message of this thread, then sleeps 5 ms; the result is
  // false once the deadline has passed.
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return true;
}

// A topmost window painted in two colours: red on the left half, blue on the right.
class TPatternWindow {
 public:
  // A second instance's RegisterClassW fails and the existing class is used. UpdateWindow paints
  // at once, before the test reads the screen.
  TPatternWindow(int left, int top, int width, int height) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ZemTestPattern";
    RegisterClassW(&windowClass);
    window_ =
        CreateWindowExW(WS_EX_TOPMOST, L"ZemTestPattern", L"pattern", WS_POPUP | WS_VISIBLE, left,
                        top, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(window_);
  }
  ~TPatternWindow() { DestroyWindow(window_); }
  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT r;
      GetClientRect(window, &r);
      // The split is at half the client width: a 64-pixel window has columns 0..31 red and 32..63
      // blue.
      RECT leftHalf{0, 0, r.right / 2, r.bottom}, rightHalf{r.right / 2, 0, r.right, r.bottom};
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
      FillRect(dc, &leftHalf, red);
      FillRect(dc, &rightHalf, blue);
      DeleteObject(red);
      DeleteObject(blue);
      EndPaint(window, &paint);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_;
};

POINT Cursor() {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

TEST(Win32InputSynthTest, AbsoluteMovesLandOnTheExactPixel) {
  TWin32InputSynth input;
  TWin32ScreenReader screen;
  const TRect desktop = screen.Desktop();
  // The last point is desktop.right - 1 and desktop.bottom - 1 because right and bottom are
  // exclusive.
  const TPoint points[] = {{desktop.left, desktop.top},
                           {206, 220},
                           {845, 459},
                           {desktop.right - 1, desktop.bottom - 1},
                           {517, 333}};
  for (const TPoint& p : points) {
    input.SetCursorPos(p.x, p.y);
    EXPECT_TRUE(PumpUntil([&] { return Cursor().x == p.x && Cursor().y == p.y; }))
        << p.x << "," << p.y << " gave " << Cursor().x << "," << Cursor().y;
  }
}

TEST(Win32InputSynthTest, RelativeMovesWithoutAccelerationMoveByTheDelta) {
  // Windows' pointer acceleration would scale the deltas: the test turns it off.
  int mouse[3] = {0, 0, 0};
  // Zero thresholds turn acceleration off, and speed 10 is the scale's one-to-one setting. The
  // last argument of zero leaves the user profile unchanged.
  SystemParametersInfoW(SPI_SETMOUSE, 0, mouse, 0);
  SystemParametersInfoW(SPI_SETMOUSESPEED, 0, reinterpret_cast<void*>(10), 0);
  TWin32InputSynth input;
  input.SetCursorPos(400, 300);
  ASSERT_TRUE(PumpUntil([] { return Cursor().x == 400 && Cursor().y == 300; }));
  // A relative move of 7,-5 from 400,300 should land on 407,295.
  input.mouse_event(MOUSEEVENTF_MOVE, 7, -5);
  EXPECT_TRUE(PumpUntil([] { return Cursor().x == 407 && Cursor().y == 295; }))
      << Cursor().x << "," << Cursor().y;
}

TEST(Win32InputSynthTest, KeyScansFollowTheLayout) {
  TWin32InputSynth input;
  // The high byte holds the shift state (1 Shift) and the low byte the virtual key: 'A' is 0x141,
  // Shift plus 0x41. The '!' value is Shift plus the 1 key, as on a US layout.
  EXPECT_EQ(input.VkKeyScanA('a'), 0x41);
  EXPECT_EQ(input.VkKeyScanA('A'), 0x141);
  EXPECT_EQ(input.VkKeyScanA('!'), 0x131);
}

TEST(Win32InputSynthTest, AKeyThatNeedsCtrlOrAltCountsAsNoKey) {
  // In the shift byte, 2 is Ctrl and 4 is Alt, so 6 is AltGr. Any of them makes the result -1;
  // Shift alone passes through unchanged.
  const struct {
    int16_t scan, expected;
  } cases[] = {
      {0x41, 0x41},    // a
      {0x141, 0x141},  // A: Shift is the handheld's own
      {0x651, -1},     // @ on a German layout: Q with Ctrl+Alt (AltGr)
      {0x245, -1},     // with Ctrl
      {0x445, -1},     // with Alt
      {-1, -1},        // no key at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TWin32InputSynth::KeyOnlyScan(c.scan), c.expected) << std::hex << c.scan;
  }
}

TEST(Win32ScreenReaderTest, ASnapshotHoldsTheWindowsColoursAndInvalidOutsideTheScreen) {
  // The pattern covers screen x 100..163 and y 120..151. Pixel takes screen coordinates, so
  // (100,120) is its red corner and (163,151) its blue one. Column 131 is the last red column and
  // 132 the first blue, while column 99 lies outside the pattern.
  TPatternWindow pattern(100, 120, 64, 32);
  TWin32ScreenReader screen;
  const TRect area{90, 110, 180, 160};
  ASSERT_TRUE(PumpUntil([&] {
    const TScreenSnapshot s = screen.Snapshot(area);
    return s.Pixel(100, 120) == 0x000000FFu && s.Pixel(163, 151) == 0x00FF0000u;
  })) << std::hex
      << screen.Snapshot(area).Pixel(100, 120);
  const TScreenSnapshot s = screen.Snapshot(area);
  EXPECT_EQ(s.Pixel(131, 130), 0x000000FFu);  // red is 0x00BBGGRR 0000FF
  EXPECT_EQ(s.Pixel(132, 130), 0x00FF0000u);  // blue
  EXPECT_NE(s.Pixel(99, 120), 0x000000FFu);

  const TRect desktop = screen.Desktop();
  // This area straddles the desktop's top-right corner; its pixels above the top or past the right
  // edge read as CLR_INVALID.
  const TScreenSnapshot edge =
      screen.Snapshot({desktop.right - 2, desktop.top - 3, desktop.right + 2, desktop.top + 1});
  EXPECT_EQ(edge.Pixel(desktop.right + 1, desktop.top), CLR_INVALID);
  EXPECT_EQ(edge.Pixel(desktop.right - 1, desktop.top - 1), CLR_INVALID);
  EXPECT_NE(edge.Pixel(desktop.right - 1, desktop.top), CLR_INVALID);
}

// Members are built in order and destroyed in reverse: the surface needs the application, and the
// form needs the surface.
class Win32WindowSurfaceTest : public ::testing::Test {
 protected:
  TWin32Application application_;
  TWin32WindowSurface surface_{application_};
  TForm form_{surface_};
  TMenuItem root_{"MainMenu1", ""};
  TMenuItem* clicked_ = nullptr;
};

TEST_F(Win32WindowSurfaceTest, TheFrameSitsAtItsBoundsWithTheHoleCutAndClickThrough) {
  form_.OnResize = [this] {
    const int32_t w = form_.Width(), h = form_.Height();
    // A client area of 640 by 240 gives outer bounds of 648 by 287. The points checked are: (3,42)
    // in the band, (4,43) and (643,282) the hole's first and last pixels, and (644,283) back in
    // the border.
    form_.SetShape({{0, 0, w, h}, {4, 43, w - 4, h - 4}});
  };
  form_.SetLeft(202);
  form_.SetTop(177);
  form_.SetClientWidth(640);
  form_.SetClientHeight(240);
  form_.SetVisible(true);
  form_.MakeTopmost();
  HWND window = static_cast<HWND>(surface_.Handle());
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 202);
  EXPECT_EQ(r.top, 177);
  EXPECT_EQ(r.right - r.left, 648);
  EXPECT_EQ(r.bottom - r.top, 287);
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(window, region), ERROR);
  EXPECT_TRUE(PtInRegion(region, 3, 42));
  EXPECT_FALSE(PtInRegion(region, 4, 43));
  EXPECT_FALSE(PtInRegion(region, 643, 282));
  EXPECT_TRUE(PtInRegion(region, 644, 283));
  DeleteObject(region);

  // A pattern under the hole shows through it, and a point in the hole belongs to the pattern.
  TPatternWindow pattern(300, 300, 40, 40);
  form_.MakeTopmost();
  EXPECT_TRUE(PumpUntil([&] { return WindowFromPoint(POINT{310, 310}) == pattern.Handle(); }));
  EXPECT_TRUE(PumpUntil([&] { return WindowFromPoint(POINT{203, 200}) == window; }));
}

TEST_F(Win32WindowSurfaceTest, TheMenuBarShowsTheTreeAndFollowsItsChanges) {
  TMenuItem& file = root_.Add(std::make_unique<TMenuItem>("File1", "&File"));
  // full is captured by reference because it gets its value only after its handler is made.
  TMenuItem& exit =
      file.Add(std::make_unique<TMenuItem>("Exit1", "E&xit", [this] { clicked_ = nullptr; }));
  TMenuItem& view = root_.Add(std::make_unique<TMenuItem>("View1", "&Settings"));
  TMenuItem* full = nullptr;
  full = &view.Add(
      std::make_unique<TMenuItem>("mnuFull", "Use &Full Screen", [&] { clicked_ = full; }));
  view.Add(std::make_unique<TMenuItem>("N1", "-"));
  TMenuItem& mapFn = view.Add(std::make_unique<TMenuItem>("mnuMapFn", "Map Fn to Alt"));
  mapFn.SetEnabled(false);
  full->SetChecked(true);
  (void)exit;
  surface_.Attach(form_, root_);

  HWND window = static_cast<HWND>(surface_.Handle());
  HMENU bar = GetMenu(window);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  wchar_t text[64];
  GetMenuStringW(bar, 1, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"&Settings");
  HMENU settings = GetSubMenu(bar, 1);
  ASSERT_EQ(GetMenuItemCount(settings), 3);
  GetMenuStringW(settings, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Use &Full Screen");
  EXPECT_TRUE(GetMenuState(settings, 0, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(GetMenuState(settings, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(settings, 2, MF_BYPOSITION) & MF_GRAYED);

  full->SetChecked(false);
  mapFn.SetEnabled(true);
  EXPECT_FALSE(GetMenuState(settings, 0, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(settings, 2, MF_BYPOSITION) & MF_GRAYED);

  // A menu command runs the item's handler.
  const UINT id = GetMenuItemID(settings, 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  EXPECT_EQ(clicked_, full);
  // Runs while the tree is still alive, clearing the hooks that point into the surface.
  surface_.Detach();
}

TEST_F(Win32WindowSurfaceTest, WindowCloseAsksTheProgramAndKeepsTheWindow) {
  int closes = 0;
  surface_.OnClose = [&closes] { ++closes; };
  // WM_CLOSE only calls OnClose; nothing destroys the window.
  SendMessageW(static_cast<HWND>(surface_.Handle()), WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(IsWindow(static_cast<HWND>(surface_.Handle())));
}

TEST(Win32ApplicationTest, JobsPostedFromAnotherThreadRunInTheLoopAndTerminateEndsIt) {
  TWin32Application application;
  int ran = 0;
  std::thread poster([&] {
    // Jobs from the one posting thread are expected in order: the three increments, then
    // Terminate, which ends Run.
    for (int i = 0; i < 3; ++i) application.MainThread().Post([&ran] { ++ran; });
    application.MainThread().Post([&application] { application.Terminate(); });
  });
  application.Run();
  poster.join();
  EXPECT_EQ(ran, 3);
  EXPECT_TRUE(application.Terminated());
}

}  // namespace
