/*
 * Test helpers that watch and drive the X server on a connection of their own, apart from Qt's.
 * WaitUntil keeps Qt's event loop turning while it polls, so the other helpers see each change Qt
 * makes. TXConnection reads a window's geometry, mapping, stacking order and bounding shape, and
 * injects pointer input through XTest. TPlainWindow is an override-redirect window on that
 * connection that records button presses. A TPlainWindow borrows its TXConnection by reference, so
 * the connection must outlive it.
 */
#include "backends/qt/tests/QtTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

// After every Qt header: Xlib's macros clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so a condition that already holds returns true
  // even with a zero limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A short blocking turn of the loop, as the program's own loop makes: Qt sends its buffered
    // requests to the X server only before it blocks.
    QEventLoop loop;
    // Each turn blocks for about 2 ms at most, so the condition is re-read roughly that often.
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

TXConnection::TXConnection() : display_(XOpenDisplay(nullptr)) {}

TXConnection::~TXConnection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

QRect TXConnection::Geometry(XWindowId window) {
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  // XGetGeometry answers zero for a bad window, and the result is then an empty QRect.
  if (!XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth)) return {};
  Window child;
  int rootX, rootY;
  // XGetGeometry's x and y are relative to the parent, which may be a manager's frame; translating
  // the origin (0, 0) gives root coordinates. The width and height exclude the border.
  XTranslateCoordinates(display_, window, root, 0, 0, &rootX, &rootY, &child);
  return QRect(rootX, rootY, static_cast<int>(width), static_cast<int>(height));
}

bool TXConnection::Viewable(XWindowId window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

// The child of the root window that holds window: a window manager's frame, or the window itself.
static Window TopLevel(Display* display, Window window) {
  // At most 8 parent steps are taken; deeper nesting stops at whatever window was reached.
  for (int depth = 0; depth < 8; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    // A parent equal to the root means window is already a child of the root, the level that
    // StackedAbove compares.
    if (parent == root || parent == 0) break;
    window = parent;
  }
  return window;
}

bool TXConnection::StackedAbove(XWindowId upperWindow, XWindowId lowerWindow) {
  const Window upper = TopLevel(display_, upperWindow);
  const Window lower = TopLevel(display_, lowerWindow);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
    return false;
  }
  int upperIndex = -1, lowerIndex = -1;
  // XQueryTree lists the root's children from bottom to top, so a higher index is higher in the
  // stack.
  for (unsigned i = 0; i < count; ++i) {  // bottom to top
    if (children[i] == upper) upperIndex = static_cast<int>(i);
    if (children[i] == lower) lowerIndex = static_cast<int>(i);
  }
  if (children != nullptr) XFree(children);
  // When either window is not found among the root's children, the answer is false.
  return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

std::vector<QRect> TXConnection::Shape(XWindowId window) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, window, ShapeBounding, &count, &ordering);
  std::vector<QRect> shape;
  for (int i = 0; i < count; ++i)
    shape.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  if (rects != nullptr) XFree(rects);
  return shape;
}

void TXConnection::MoveResize(XWindowId window, const QRect& geometry) {
  XMoveResizeWindow(display_, window, geometry.x(), geometry.y(),
                    static_cast<unsigned>(geometry.width()),
                    static_cast<unsigned>(geometry.height()));
  // This connection runs no event loop, so the request is flushed here or it would wait in Xlib's
  // buffer.
  XFlush(display_);
}

void TXConnection::MovePointer(int x, int y) {
  // A screen of -1 moves the pointer on the current screen.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XFlush(display_);
}

void TXConnection::Button(bool down) {
  XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
  XFlush(display_);
}

void TXConnection::Click(int x, int y) {
  MovePointer(x, y);
  Button(true);
  // Press and release are sent back to back with no wait, and each is flushed at once.
  Button(false);
}

bool InShape(const std::vector<QRect>& shape, QPoint point) {
  for (const QRect& r : shape) {
    if (r.contains(point)) return true;
  }
  return false;
}

TPlainWindow::TPlainWindow(TXConnection& x, const QRect& area) : x_(x) {
  Display* d = x.display();
  XSetWindowAttributes attributes{};
  // Override-redirect keeps a window manager from framing or moving it; the mask queues presses on
  // this test connection.
  attributes.override_redirect = True;
  attributes.event_mask = ButtonPressMask;
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  window_ = XCreateWindow(d, DefaultRootWindow(d), area.x(), area.y(), area.width(), area.height(),
                          0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
  XMapWindow(d, window_);
  // Below the windows a window manager manages, as a desktop would be.
  XLowerWindow(d, window_);
  // XSync makes sure the window exists and is mapped before the constructor returns.
  XSync(d, False);
}

TPlainWindow::~TPlainWindow() {
  XDestroyWindow(x_.display(), window_);
  XSync(x_.display(), False);
}

std::optional<QPoint> TPlainWindow::NextPress(std::chrono::milliseconds limit) {
  std::optional<QPoint> press;
  // Each poll's result is stored in press, so after a timeout press holds the last empty poll.
  WaitUntil([&] { return (press = PollPress()).has_value(); }, limit);
  return press;
}

std::optional<QPoint> TPlainWindow::PollPress() {
  XEvent event;
  // XCheckWindowEvent removes only the first matching event and leaves later presses queued for
  // the next call.
  if (!XCheckWindowEvent(x_.display(), window_, ButtonPressMask, &event)) return std::nullopt;
  return QPoint(event.xbutton.x_root, event.xbutton.y_root);
}
