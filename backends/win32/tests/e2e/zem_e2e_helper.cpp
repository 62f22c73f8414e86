// The Windows side of the end-to-end test: small look-ups and a window inside the Wine session
// that the test cannot make from Linux. One command a run:
//
//   cursor                      prints the pointer's position "X Y" (GetCursorPos)
//   mouse-accel-off             turns pointer acceleration off for the session (SPI_SETMOUSE 0,0,0)
//   find CLASS                  prints the bounds "L T R B" of the visible window of that class;
//                               exit status 1 when there is none
//   close CLASS                 posts WM_CLOSE to the window of that class; 1 when there is none
//   pattern X Y W H FILE SECS   shows a topmost window at X,Y of W x H painted with the test
//                               pattern, takes the focus, appends every WM_CHAR to FILE (the code
//                               in hexadecimal, one a line) and prints "shown" once painted; ends
//                               on WM_CLOSE or after SECS seconds
//   watch-cursor SECS           for the benchmark: prints "freq F" (QueryPerformanceFrequency),
//   then
//                               polls GetCursorPos without pause and prints "move T X Y" at every
//                               change, T the QueryPerformanceCounter just after the poll that saw
//                               it; a line "ping" on standard input is answered "pong T" (to relate
//                               T to the other side's clock); ends at the end of standard input or
//                               after SECS seconds with "polls N T0 T1" (the polls made between
//                               the counter values T0 and T1)
//
// The pattern: pixel (x, y) has blue (x + 3y) mod 16 * 17, so its top four bits of blue are the
// grey level the handheld gets; red and green vary so that only blue decides.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const wchar_t kPatternClass[] = L"ZemE2EPattern";
FILE* charLog = nullptr;
std::vector<uint32_t> picture;
int pictureWidth = 0, pictureHeight = 0;

LRESULT CALLBACK PatternProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = pictureWidth;
      info.bmiHeader.biHeight = -pictureHeight;  // top-down
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      SetDIBitsToDevice(dc, 0, 0, pictureWidth, pictureHeight, 0, 0, 0, pictureHeight,
                        picture.data(), &info, DIB_RGB_COLORS);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CHAR:
      if (charLog != nullptr) {
        std::fprintf(charLog, "%04x\n", static_cast<unsigned>(wParam));
        std::fflush(charLog);
      }
      return 0;
    case WM_LBUTTONDOWN:
      SetForegroundWindow(window);
      SetFocus(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p != '\0'; ++p) wide.push_back(static_cast<wchar_t>(*p));
  return wide;
}

HWND FindVisible(const char* className) {
  HWND window = FindWindowW(Widen(className).c_str(), nullptr);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

int Pattern(int left, int top, int width, int height, const char* file, int seconds) {
  charLog = std::fopen(file, "a");
  if (charLog == nullptr) return 2;
  pictureWidth = width;
  pictureHeight = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t blue = static_cast<uint32_t>((x + 3 * y) % 16) * 17;
      const uint32_t red = static_cast<uint32_t>(x * 7) & 0xFF;
      const uint32_t green = static_cast<uint32_t>(255 - y % 256);
      picture.push_back(red << 16 | green << 8 | blue);  // a DIB pixel: 0x00RRGGBB
    }
  }
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PatternProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kPatternClass;
  RegisterClassW(&windowClass);
  HWND window =
      CreateWindowExW(WS_EX_TOPMOST, kPatternClass, L"pattern", WS_POPUP | WS_VISIBLE, left, top,
                      width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 2;
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetFocus(window);
  std::printf("shown\n");
  std::fflush(stdout);
  SetTimer(window, 1, static_cast<UINT>(seconds) * 1000, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == window) {
      DestroyWindow(window);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::fclose(charLog);
  return 0;
}

int64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int WatchCursor(int seconds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::mutex output;
  const auto say = [&output](const char* format, auto... values) {
    std::lock_guard<std::mutex> lock(output);
    std::printf(format, values...);
    std::fflush(stdout);
  };
  say("freq %lld\n", static_cast<long long>(frequency.QuadPart));
  std::atomic<bool> inputEnded{false};
  std::thread pings([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("ping", 0) == 0) say("pong %lld\n", static_cast<long long>(Counter()));
    }
    inputEnded = true;
  });
  const int64_t start = Counter();
  const int64_t end = start + frequency.QuadPart * seconds;
  POINT last{};
  GetCursorPos(&last);
  long long polls = 0;
  int64_t now = start;
  while (!inputEnded && now < end) {
    POINT p{};
    const BOOL ok = GetCursorPos(&p);
    now = Counter();
    ++polls;
    if (ok && (p.x != last.x || p.y != last.y)) {
      last = p;
      say("move %lld %ld %ld\n", static_cast<long long>(now), p.x, p.y);
    }
  }
  say("polls %lld %lld %lld\n", polls, static_cast<long long>(start), static_cast<long long>(now));
  // The reader may still wait for input that never comes; the process ends with it.
  if (inputEnded)
    pings.join();
  else
    pings.detach();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "cursor" && argc == 2) {
    POINT p{};
    if (!GetCursorPos(&p)) return 1;
    std::printf("%ld %ld\n", p.x, p.y);
    return 0;
  }
  if (command == "mouse-accel-off" && argc == 2) {
    int mouse[3] = {0, 0, 0};
    return SystemParametersInfoW(SPI_SETMOUSE, 0, mouse, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) ? 0
                                                                                               : 1;
  }
  if (command == "find" && argc == 3) {
    HWND window = FindVisible(argv[2]);
    if (window == nullptr) return 1;
    RECT r{};
    GetWindowRect(window, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (command == "close" && argc == 3) {
    HWND window = FindWindowW(Widen(argv[2]).c_str(), nullptr);
    return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (command == "pattern" && argc == 8) {
    return Pattern(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                   argv[6], std::atoi(argv[7]));
  }
  if (command == "watch-cursor" && argc == 3) return WatchCursor(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: see the head of zem_e2e_helper.cpp\n");
  return 2;
}
