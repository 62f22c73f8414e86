/*
 * Implements the frameless main window. The constructor registers the window class and creates a
 * popup window, passing itself as the creation parameter. FrameWindowProc finds the object again
 * through GWLP_USERDATA and forwards messages to HandleMessage. Attach turns the TMenuItem tree
 * into a native menu bar and keeps each item in commands_, so WM_COMMAND ids map back to items;
 * Detach must run before the tree or form goes. The model places the window through SetBounds,
 * which sets applying_ so the echo is not reported back. The user's drags in HandleMessage reach
 * the model through ReportGeometry.
 */
#include "backends/win32/Win32WindowSurface.h"

#include <algorithm>

#include "platform/Exception.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

// Bits for the borders a resize drag holds, combined in dragEdges_. There is no top bit: the top
// band is the caption strip, which moves the window instead.
constexpr unsigned kLeft = 1, kRight = 2, kBottom = 4;
// Width in pixels of the close button at the right end of the caption strip.
constexpr int kCloseButtonWidth = 18;
// Smallest outer size a drag may give: the frame plus a small hole.
constexpr int kMinimumWidth = 2 * TForm::FrameSide + 48;
constexpr int kMinimumHeight = TForm::FrameTop + TForm::FrameSide + 16;

// COLORREF values are 0x00BBGGRR; RGB packs them in that order.
constexpr COLORREF kFrameColour = RGB(0x2b, 0x5b, 0x84);
constexpr COLORREF kCaptionTextColour = RGB(0xff, 0xff, 0xff);
constexpr COLORREF kStatusTextColour = RGB(0xdd, 0xe6, 0xee);

// The header keeps the HWND as void* so that it need not include the Windows headers.
HWND Hwnd(void* window) {
  return static_cast<HWND>(window);
}

// GWLP_USERDATA is zero before WM_NCCREATE stores the surface, and Handle() stays null until the
// constructor's CreateWindowExW returns. Messages sent while the window is being created therefore
// go to DefWindowProcW and never reach a half-built object. The destructor clears the pointer for
// the same reason.
LRESULT CALLBACK FrameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* surface = reinterpret_cast<TWin32WindowSurface*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (surface == nullptr || surface->Handle() == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return surface->HandleMessage(message, wParam, lParam);
}

// TRect and RECT share the left, top, right, bottom order, with right and bottom exclusive.
RECT ToRect(const TRect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

}  // namespace

// Each instance registers the class again. Once the class exists that call fails and its result is
// ignored; the registered class still serves CreateWindowExW, so several surfaces, one per test,
// can be made in turn.
TWin32WindowSurface::TWin32WindowSurface(IApplication& application) : application_(application) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = FrameWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);
  // The design bounds; the model sets its own before the window is shown.
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_APPWINDOW, kClassName, L"ZEM",
                                WS_POPUP | WS_CLIPCHILDREN, 202, 177, 648, 287, nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
  // The error text carries the numeric code from GetLastError.
  if (window == nullptr) {
    throw Exception("Cannot create the window: " + std::to_string(GetLastError()));
  }
  // Set only now, so FrameWindowProc forwards to HandleMessage only after creation has finished.
  window_ = window;
}

// window_ and the user data are cleared before DestroyWindow, so the messages it sends go to
// DefWindowProcW rather than into an object that is being destroyed.
TWin32WindowSurface::~TWin32WindowSurface() {
  HWND window = Hwnd(window_);
  window_ = nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);  // destroys the menu bar with it
}

// The form and the tree must outlive the attachment: ReportGeometry calls the form, and every
// item's OnChange captures native menu handles and this until Detach.
void TWin32WindowSurface::Attach(TForm& form, TMenuItem& menuRoot) {
  form_ = &form;
  BuildMenu(menuRoot);
}

// OnChange is cleared first so that a later change in the tree does not touch menus that are about
// to be destroyed. The bar is taken off the window before DestroyMenu, which also destroys its
// popups.
void TWin32WindowSurface::Detach() {
  form_ = nullptr;
  for (TMenuItem* item : commands_) item->OnChange = nullptr;
  commands_.clear();
  SetMenu(Hwnd(window_), nullptr);
  if (menu_ != nullptr) DestroyMenu(static_cast<HMENU>(menu_));
  menu_ = nullptr;
}

// Ids follow the order of a depth-first walk, with a parent before its children; separators take
// none. Example, for File{Exit} and Settings{Full, -, MapFn}: File=1, Exit=2, Settings=3, Full=4,
// MapFn=5. A popup parent also takes a slot, but AppendMenuW gets the popup handle instead of its
// id, so that slot never comes back in WM_COMMAND.
void TWin32WindowSurface::BuildMenu(TMenuItem& root) {
  HMENU bar = CreateMenu();
  // Every item gets a command id (its index + 1); a change of check mark or enabled state goes to
  // the native item by position in its parent.
  std::function<void(TMenuItem&, HMENU)> add = [&](TMenuItem& parent, HMENU into) {
    for (const auto& child : parent.Items()) {
      TMenuItem& item = *child;
      // Read before appending, so this is the index the item is about to take in its parent.
      // Separators count: MapFn above sits at position 2.
      const UINT position = static_cast<UINT>(GetMenuItemCount(into));
      if (item.IsSeparator()) {
        AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      UINT flags = MF_STRING | (item.Checked() ? MF_CHECKED : 0) | (item.Enabled() ? 0 : MF_GRAYED);
      const std::wstring caption = Widen(item.Caption());
      commands_.push_back(&item);
      const UINT id = static_cast<UINT>(commands_.size());
      // The children go into the popup before the popup is appended to its parent.
      if (!item.Items().empty()) {
        HMENU popup = CreatePopupMenu();
        add(item, popup);
        AppendMenuW(into, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), caption.c_str());
      } else {
        AppendMenuW(into, flags, id, caption.c_str());
      }
      // A popup redraws when it is opened, but a change on the bar itself shows only after
      // DrawMenuBar.
      const bool onBar = into == bar;
      // The captured HMENU and position stay valid until Detach clears this hook.
      item.OnChange = [this, into, position, onBar](const TMenuItem& changed) {
        CheckMenuItem(into, position,
                      MF_BYPOSITION | (changed.Checked() ? MF_CHECKED : MF_UNCHECKED));
        EnableMenuItem(into, position,
                       MF_BYPOSITION | (changed.Enabled() ? MF_ENABLED : MF_GRAYED));
        if (onBar) DrawMenuBar(Hwnd(window_));
      };
    }
  };
  add(root, bar);
  SetMenu(Hwnd(window_), bar);
  // Kept so that Detach can destroy the bar.
  menu_ = bar;
}

void TWin32WindowSurface::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // SetWindowPos sends WM_WINDOWPOSCHANGED synchronously; the flag keeps HandleMessage from
  // reporting the model's own change back to it as a user move. Sizes below one pixel are raised
  // to one.
  applying_ = true;
  SetWindowPos(Hwnd(window_), nullptr, left, top, std::max(1, width), std::max(1, height),
               SWP_NOZORDER | SWP_NOACTIVATE);
  applying_ = false;
}

// The visible shape is the outer rectangle minus the hole, in window coordinates. Example: outer
// 0,0,648,287 and hole 4,43,644,283 keep the pixel at (3,42) and drop the one at (4,43). Since
// right and bottom are exclusive, (644,283) falls in the border again.
void TWin32WindowSurface::SetShape(const TWindowShape& shape) {
  const RECT outer = ToRect(shape.outer);
  const RECT hole = ToRect(shape.hole);
  HRGN outerRegion = CreateRectRgn(outer.left, outer.top, outer.right, outer.bottom);
  HRGN holeRegion = CreateRectRgn(hole.left, hole.top, hole.right, hole.bottom);
  HRGN combined = CreateRectRgn(0, 0, 0, 0);
  // CombineRgn writes the difference into combined, so both source regions can be freed right
  // away.
  CombineRgn(combined, outerRegion, holeRegion, RGN_DIFF);
  DeleteObject(outerRegion);
  DeleteObject(holeRegion);
  // The window owns the region from here on.
  SetWindowRgn(Hwnd(window_), combined, TRUE);
}

// SW_SHOWNOACTIVATE shows the window without taking the focus.
void TWin32WindowSurface::SetVisible(bool visible) {
  ShowWindow(Hwnd(window_), visible ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// Raises the window into the topmost band again without moving, sizing or activating it.
void TWin32WindowSurface::MakeTopmost() {
  SetWindowPos(Hwnd(window_), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Kept for Paint, which draws the caption itself. The background is not erased because
// WM_ERASEBKGND is swallowed anyway.
void TWin32WindowSurface::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetWindowTextW(Hwnd(window_), Widen(caption).c_str());
  InvalidateRect(Hwnd(window_), nullptr, FALSE);
}

void TWin32WindowSurface::SetStatusText(const std::string& text) {
  status_ = text;
  InvalidateRect(Hwnd(window_), nullptr, FALSE);
}

// The client origin in screen coordinates minus the window's top gives the height of the bar.
// Example: a window top of 177 and a client origin at y 197 give 20.
int TWin32WindowSurface::MenuBarHeight() const {
  // The menu bar is the non-client area above the client area.
  RECT window{};
  GetWindowRect(Hwnd(window_), &window);
  POINT client{0, 0};
  ClientToScreen(Hwnd(window_), &client);
  return client.y - window.top;
}

// In window coordinates: below the menu bar, inset by the side borders, and ending one pixel above
// TForm::FrameTop.
TRect TWin32WindowSurface::CaptionStrip() const {
  RECT window{};
  GetWindowRect(Hwnd(window_), &window);
  const int width = window.right - window.left;
  return TRect{TForm::FrameSide, MenuBarHeight(), width - TForm::FrameSide, TForm::FrameTop - 1};
}

// The rightmost 18 pixels of the strip, over its full height.
TRect TWin32WindowSurface::CloseButton() const {
  const TRect strip = CaptionStrip();
  return TRect{strip.right - kCloseButtonWidth, strip.top, strip.right, strip.bottom};
}

// The whole client area is filled with the frame colour; the region hides the hole, so only the
// band and the borders show.
void TWin32WindowSurface::Paint() {
  HWND window = Hwnd(window_);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  HBRUSH frame = CreateSolidBrush(kFrameColour);
  FillRect(dc, &client, frame);
  DeleteObject(frame);

  // Client coordinates are window coordinates moved up by the menu bar.
  const int shift = MenuBarHeight();
  const TRect strip = CaptionStrip();
  const TRect close = CloseButton();
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // Four pixels are left free before the close button.
  RECT text{strip.left + 2, strip.top - shift, close.left - 4, strip.bottom - shift};
  SetTextColor(dc, kCaptionTextColour);
  const std::wstring caption = Widen(caption_);
  // DT_CALCRECT only measures, into a copy. The status text then starts 12 pixels after the
  // caption's end, or at the caption's place when there is no caption, and is dropped when no room
  // is left.
  RECT measured = text;
  DrawTextW(dc, caption.c_str(), -1, &measured, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT);
  DrawTextW(dc, caption.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  RECT statusRect = text;
  statusRect.left = caption.empty() ? text.left : measured.right + 12;
  if (statusRect.left < statusRect.right) {
    SetTextColor(dc, kStatusTextColour);
    DrawTextW(dc, Widen(status_).c_str(), -1, &statusRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  SetTextColor(dc, kCaptionTextColour);
  RECT button{close.left, close.top - shift, close.right, close.bottom - shift};
  // U+00D7, the multiplication sign, drawn as the close glyph.
  DrawTextW(dc, L"\u00D7", -1, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, oldFont);
  EndPaint(window, &paint);
}

// Catches every exception so that none unwinds out of the window procedure into system code; each
// is shown through the application instead.
void TWin32WindowSurface::Guarded(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    application_.ShowException(error);
  } catch (...) {
    application_.ShowException(Exception("Unknown error."));
  }
}

// Tells the model where the window is, if that is news to it.
void TWin32WindowSurface::ReportGeometry() {
  // The rectangle is read outside the guard. Moves and resizes are reported separately, and each
  // only when it differs from the model's values.
  if (form_ == nullptr) return;
  RECT r{};
  GetWindowRect(Hwnd(window_), &r);
  Guarded([&] {
    if (r.left != form_->Left() || r.top != form_->Top()) form_->UserMoved(r.left, r.top);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width != form_->Width() || height != form_->Height()) form_->UserResized(width, height);
  });
}

intptr_t TWin32WindowSurface::HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  HWND window = Hwnd(window_);
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    // Paint fills the whole client area itself, so erasing first would only make it flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      if (OnClose) Guarded(OnClose);
      return 0;  // the window stays until the program takes it down
    case WM_QUERYENDSESSION:
      // TRUE agrees to let the session end.
      return TRUE;
    case WM_ENDSESSION:
      // A nonzero wParam means the session really ends.
      if (wParam && OnEndSession) Guarded(OnEndSession);
      return 0;
    case WM_DPICHANGED:
      return 0;  // the window keeps its physical pixels on every monitor
    case WM_COMMAND:
      // A zero notification code and a null control handle mean a menu command. Ids outside
      // 1..size are ignored; that includes every id once Detach has emptied commands_.
      if (HIWORD(wParam) == 0 && lParam == 0) {
        const UINT id = LOWORD(wParam);
        if (id >= 1 && id <= commands_.size()) {
          TMenuItem* item = commands_[id - 1];
          Guarded([item] { item->Click(); });
        }
        return 0;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      // The SetWindowPos calls of a drag run with applying_ false, so the user's moves and resizes
      // are reported from here.
      if (!applying_) ReportGeometry();
      break;
    case WM_SETCURSOR:
      // The cursor shows the resize directions for the side and bottom borders. The band has no
      // resize cursor because it moves the window. The bottom-left corner gets NESW, the
      // bottom-right NWSE.
      if (LOWORD(lParam) == HTCLIENT) {
        POINT p{};
        GetCursorPos(&p);
        RECT r{};
        GetWindowRect(window, &r);
        const int x = p.x - r.left, y = p.y - r.top;
        const bool h = x < TForm::FrameSide || x >= r.right - r.left - TForm::FrameSide;
        const bool v = y >= r.bottom - r.top - TForm::FrameSide;
        const wchar_t* shape = IDC_ARROW;
        if (h && v)
          shape = (x < TForm::FrameSide) ? IDC_SIZENESW : IDC_SIZENWSE;
        else if (h)
          shape = IDC_SIZEWE;
        else if (v)
          shape = IDC_SIZENS;
        SetCursor(LoadCursorW(nullptr, shape));
        return TRUE;
      }
      break;
    // lParam holds signed client coordinates; the short casts keep negative values. They are
    // turned into window coordinates to match CaptionStrip and CloseButton. The close button
    // counts only off the borders. A drag records the pointer and bounds where it starts, and
    // capture keeps mouse moves arriving after the pointer leaves the window.
    case WM_LBUTTONDOWN: {
      RECT r{};
      GetWindowRect(window, &r);
      POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ClientToScreen(window, &p);
      const int x = p.x - r.left, y = p.y - r.top;
      const int width = r.right - r.left, height = r.bottom - r.top;
      unsigned edges = 0;
      if (x < TForm::FrameSide) edges |= kLeft;
      if (x >= width - TForm::FrameSide) edges |= kRight;
      if (y >= height - TForm::FrameSide) edges |= kBottom;
      if (edges == 0 && CloseButton().Contains(x, y)) {
        if (OnClose) Guarded(OnClose);
        return 0;
      }
      if (edges != 0) {
        drag_ = TDrag::Resize;
      } else if (CaptionStrip().Contains(x, y)) {
        drag_ = TDrag::Move;
      } else {
        return 0;
      }
      dragEdges_ = edges;
      dragStart_ = TPoint{p.x, p.y};
      dragStartBounds_ = TRect{r.left, r.top, r.right, r.bottom};
      SetCapture(window);
      return 0;
    }
    // New bounds are computed from the starting bounds plus the total pointer travel, so the error
    // does not add up from move to move. Resizing clamps each moved edge so the window stays at
    // least kMinimumWidth wide and kMinimumHeight tall: dragging the left edge far right stops at
    // right minus kMinimumWidth.
    case WM_MOUSEMOVE:
      if (drag_ != TDrag::None) {
        POINT p{};
        GetCursorPos(&p);
        const int dx = p.x - dragStart_.x, dy = p.y - dragStart_.y;
        TRect b = dragStartBounds_;
        if (drag_ == TDrag::Move) {
          b = TRect{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
        } else {
          if (dragEdges_ & kLeft) b.left = std::min(b.left + dx, b.right - kMinimumWidth);
          if (dragEdges_ & kRight) b.right = std::max(b.right + dx, b.left + kMinimumWidth);
          if (dragEdges_ & kBottom) b.bottom = std::max(b.bottom + dy, b.top + kMinimumHeight);
        }
        SetWindowPos(window, nullptr, b.left, b.top, b.Width(), b.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      // ReleaseCapture brings WM_CAPTURECHANGED, which ends the drag; losing the capture any other
      // way ends it too.
      if (drag_ != TDrag::None) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      drag_ = TDrag::None;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
