#include "backends/win32/Win32InputSynth.h"

// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

void Send(INPUT& input) {
  SendInput(1, &input, sizeof input);
}

// Keys of the extended block (arrows, Insert/Delete, Home/End, Page Up/Down, right Ctrl and Alt)
// need the extended flag, or their numeric-keypad twins are pressed.
bool IsExtendedKey(uint8_t vk) {
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_DIVIDE:
    case VK_NUMLOCK:
      return true;
    default:
      return false;
  }
}

// A virtual-screen pixel as SendInput's normalised absolute coordinate (0..65535 over the virtual
// screen): the middle of the pixel, so that Windows' conversion back lands on it.
LONG Normalised(int32_t pixel, int32_t origin, int32_t extent) {
  if (extent <= 0) return 0;
  const int64_t n = ((int64_t{pixel} - origin) * 65536 + 32768) / extent;
  return static_cast<LONG>(n < 0 ? 0 : (n > 65535 ? 65535 : n));
}

}  // namespace

void TWin32InputSynth::SetCursorPos(int32_t x, int32_t y) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = Normalised(x, left, width);
  input.mi.dy = Normalised(y, top, height);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  Send(input);
  // The normalised scale has 65536 steps: on a desktop wider than that, or where the system rounds
  // differently, the pointer is put on the exact pixel.
  POINT at{};
  if (GetCursorPos(&at) && (at.x != x || at.y != y)) ::SetCursorPos(x, y);
}

void TWin32InputSynth::mouse_event(uint32_t flags, int32_t dx, int32_t dy) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  Send(input);
}

void TWin32InputSynth::keybd_event(uint8_t vk, uint32_t flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (flags & KEYEVENTF_KEYUP) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
  Send(input);
}

int16_t TWin32InputSynth::VkKeyScanA(uint8_t ch) {
  // The keys go to the foreground window, whose thread may have another layout than ours (Windows
  // keeps one per thread).
  const HWND foreground = GetForegroundWindow();
  const HKL layout =
      GetKeyboardLayout(foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0);
  return KeyOnlyScan(::VkKeyScanExA(static_cast<CHAR>(ch), layout));
}

int16_t TWin32InputSynth::KeyOnlyScan(int16_t scan) {
  constexpr int CtrlOrAlt = 2 | 4;  // shift-state bits of the high byte
  if (scan == -1 || ((scan >> 8) & CtrlOrAlt) != 0) return -1;
  return scan;
}

void TWin32InputSynth::TypeCharacter(uint8_t ch) {
  // The character of code page 1252 as UTF-16.
  const char narrow = static_cast<char>(ch);
  wchar_t wide = 0;
  if (MultiByteToWideChar(1252, 0, &narrow, 1, &wide, 1) != 1) return;
  INPUT inputs[2]{};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = wide;
    input.ki.dwFlags = KEYEVENTF_UNICODE;
  }
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}
