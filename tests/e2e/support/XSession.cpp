/*
 * Wraps an Xlib connection for the tests: it reads the pointer's position and its button and
 * modifier mask, injects motion and button-1 events through XTest, finds a program's window by its
 * _NET_WM_PID and class, and reads window geometry, map state and screen pixels. The constructor
 * opens the display named by the environment and, once per process, installs a handler that drops
 * BadWindow and BadDrawable errors, so a lookup racing with a window that goes away just finds
 * nothing.
 */
#include "tests/e2e/support/XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <stdexcept>

namespace e2e {

std::string ToString(const TXPoint& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

// For example {202, 177, 648, 287} gives "648x287 at (202, 177)".
std::string ToString(const TXRect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " +
         ToString(TXPoint{r.x, r.y});
}

namespace {

std::optional<unsigned long> CardinalProperty(Display* display, Window window, const char* name) {
  // With only_if_exists True, None means no client ever made the atom, so no window can carry the
  // property.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> value;
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1) {
    // Xlib returns format-32 data as an array of long, hence the unsigned long read.
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

bool HasClass(Display* display, Window window, const std::string& className) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  // Only res_class is compared; res_name is fetched but just freed.
  const bool match = hint.res_class != nullptr && className == hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

// Tests run side by side on one display: a window of another test's program may go while this
// session walks the tree or reads a property. That window is simply not the one looked for.
XErrorHandler previousHandler = nullptr;

int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
  // Returning 0 ignores the error; any other error code goes on to the handler that was there
  // before.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

bool TXSession::DisplayOpens() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

TXSession::TXSession() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) throw std::runtime_error("the X display cannot be opened");
  // previousHandler is shared by all sessions; the check against IgnoreVanishedWindows keeps the
  // handler from ever chaining to itself.
  if (previousHandler == nullptr) {
    XErrorHandler before = XSetErrorHandler(IgnoreVanishedWindows);
    if (before != IgnoreVanishedWindows) previousHandler = before;
  }
}

TXSession::~TXSession() {
  XCloseDisplay(display_);
}

TXPoint TXSession::Pointer() const {
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  // Coordinates are relative to the root, so they are screen positions; the mask bits are those
  // the tests compare, such as 1 << 8 for button 1.
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY,
                &mask);
  return {rootX, rootY};
}

unsigned int TXSession::PointerState() const {
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY,
                &mask);
  return mask;
}

void TXSession::MovePointer(const TXPoint& to) {
  // XFlush sends the event without waiting for it to take effect, so callers poll for the pointer
  // to arrive.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), to.x, to.y, CurrentTime);
  XFlush(display_);
}

void TXSession::Button(bool down) {
  XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
  XFlush(display_);
}

std::string TXSession::WindowManager() {
  const char* name = std::getenv("ZEM_TEST_WM");
  const std::string wm = name == nullptr ? "" : name;
  // Both an unset ZEM_TEST_WM and "none" mean no window manager, shown as an empty string.
  return wm == "none" ? "" : wm;
}

TXPoint TXSession::ScreenSize() const {
  const int screen = DefaultScreen(display_);
  return {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

std::optional<TWindowId> TXSession::FindWindowOf(pid_t pid, const std::string& className) const {
  return FindWindowBelow(DefaultRootWindow(display_), pid, className, 0);
}

// A window manager puts the windows it manages into frames of its own: the search goes down
// through them.
std::optional<TWindowId> TXSession::FindWindowBelow(TWindowId parentWindow, pid_t pid,
                                                    const std::string& className, int depth) const {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Stops past depth 4, so at most five levels below the root are searched.
  if (depth > 4 || XQueryTree(display_, parentWindow, &root, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<TWindowId> found;
  // Every child at this level is checked before any recursion, so a match nearer the root wins
  // over one inside a frame.
  for (unsigned int i = 0; i < count && !found; ++i) {
    const auto windowPid = CardinalProperty(display_, children[i], "_NET_WM_PID");
    if (windowPid && *windowPid == static_cast<unsigned long>(pid) &&
        HasClass(display_, children[i], className)) {
      found = children[i];
    }
  }
  for (unsigned int i = 0; i < count && !found; ++i) {
    found = FindWindowBelow(children[i], pid, className, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

bool TXSession::Viewable(TWindowId window) const {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

TXRect TXSession::Geometry(TWindowId window) const {
  XWindowAttributes attributes{};
  // A failed lookup, such as a window that has gone, gives an all-zero rectangle.
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return {};
  int x = 0, y = 0;
  Window child = 0;
  // Translating the window's own (0, 0) gives its inside top-left in screen coordinates, including
  // any frame offset a window manager adds.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

std::vector<uint32_t> TXSession::ReadScreen(const TXRect& area) const {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("the screen cannot be read at " + ToString(area));
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // Pixels go row by row, index y * width + x, with the top byte masked off so only red, green
      // and blue remain.
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace e2e
