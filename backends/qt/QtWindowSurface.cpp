#include "backends/qt/QtWindowSurface.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "backends/qt/FrameWindow.h"
#include "backends/qt/QtMenuBar.h"
#include "platform/Exception.h"

namespace {

// X keeps window positions in 16 signed bits (Qt moves -32768 to -32767); servers work out
// extents in the same 16 bits, so sizes stay below 2^15, and at least one pixel.
constexpr int64_t kPositionMin = -32767;
constexpr int64_t kPositionMax = 32767;
constexpr int64_t kSizeMax = 32767;

int ClampPosition(int64_t value) {
  return static_cast<int>(std::clamp(value, kPositionMin, kPositionMax));
}

int ClampSize(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, 1, kSizeMax));
}

// A rectangle of the model as a Qt rectangle; an inverted or empty one gives an empty rectangle.
QRect ToQRect(const TRect& r) {
  const int64_t width = int64_t{r.right} - r.left;
  const int64_t height = int64_t{r.bottom} - r.top;
  if (width <= 0 || height <= 0) return {};
  return QRect(ClampPosition(r.left), ClampPosition(r.top), ClampSize(width), ClampSize(height));
}

QRect ToQRect(const TBounds& b) {
  return QRect(b.left, b.top, b.width, b.height);
}

TBounds ToBounds(const QRect& r) {
  return {r.x(), r.y(), r.width(), r.height()};
}

constexpr std::chrono::milliseconds kPollInterval{10};
// After the pointer lets go of a drag the window manager carried out, its last moves may still be
// on their way.
constexpr std::chrono::milliseconds kDragTail{300};

}  // namespace

TQtWindowSurface::TQtWindowSurface(IApplication& application, bool unmanaged)
    : application_(application), window_(std::make_unique<TFrameWindow>()) {
  // Before the native window exists: a change of flags afterwards makes a new one. A compositor
  // that takes such a window's picture whole (XWayland passes no shape on) shows the hole as it is
  // drawn: with an alpha channel it is drawn clear.
  // A utility window, which the compositor does not give the keyboard to when it appears: the keys
  // the handheld types go on to the window the user works in.
  if (unmanaged) {
    window_->setWindowFlags((window_->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool |
                            Qt::X11BypassWindowManagerHint);
    window_->setAttribute(Qt::WA_TranslucentBackground, true);
  }
  menu_ = std::make_unique<TQtMenuBar>(window_->MenuBar(), [this](const std::exception& error) {
    application_.ShowException(error);
  });

  window_->OnClose = [this] {
    if (OnClose) Guarded(OnClose);
  };

  // The native window exists from now on, so that geometry and shape apply before it is shown and
  // its geometry can be followed.
  nativeWindow_ = window_->winId();
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    connection_ = x11->connection();
  }
  requested_ = ToBounds(window_->geometry());

  // A move or resize by hand, without a window manager: the window follows and the model learns.
  window_->OnDragGeometry = [this](const QRect& geometry) {
    const TBounds bounds = Fit(ToBounds(geometry));
    requested_ = bounds;
    ApplyBounds();
    Guarded([&] { ReportGeometry(bounds); });
  };
  window_->OnSystemDrag = [this] {
    systemDrag_ = true;
    KeepPolling();
  };
  if (connection_ != nullptr) {
    window_->GeometryOnScreen = [this] { return ToQRect(WindowSystemBounds()); };
    // Window managers tell of a move of their frame with a ConfigureNotify of their own, which Qt
    // does not always pass on.
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  QWindow* handle = window_->windowHandle();
  for (auto signal :
       {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
    geometryConnections_.push_back(QObject::connect(handle, signal, [this] { Follow(); }));
  }
  pollTimer_.setInterval(kPollInterval);
  QObject::connect(&pollTimer_, &QTimer::timeout, [this] { Poll(); });
}

TQtWindowSurface::~TQtWindowSurface() {
  if (connection_ != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
  // The window may still report changes while it is taken down; nobody listens any more.
  for (const auto& connection : geometryConnections_) QObject::disconnect(connection);
  form_ = nullptr;
}

void TQtWindowSurface::Attach(TForm& form, TMenuItem& menuRoot) {
  form_ = &form;
  menu_->Build(menuRoot);
}

TBounds TQtWindowSurface::Fit(const TBounds& bounds) const {
  return {ClampPosition(bounds.left), ClampPosition(bounds.top), ClampSize(bounds.width),
          ClampSize(bounds.height)};
}

void TQtWindowSurface::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  requested_ = Fit({left, top, width, height});
  if (applyQueued_) return;
  applyQueued_ = true;
  QTimer::singleShot(0, window_.get(), [this] { ApplyBounds(); });
}

void TQtWindowSurface::ApplyBounds() {
  applyQueued_ = false;
  // Qt hands the bounds to the server as they are. (Sending them straight to the server as well
  // makes Qt undo later moves by other clients, such as a window manager's.)
  window_->setGeometry(ToQRect(requested_));
  Settle();
}

void TQtWindowSurface::SetShape(const TWindowShape& shape) {
  const QRegion outer(ToQRect(shape.outer));
  window_->setMask(outer.subtracted(QRegion(ToQRect(shape.hole))));
}

void TQtWindowSurface::SetVisible(bool visible) {
  // The window appears where the model has it, not where it was a moment before.
  if (applyQueued_) ApplyBounds();
  window_->setVisible(visible);
  if (visible) {
    // A window manager places a window when it maps it.
    Settle();
  }
}

void TQtWindowSurface::MakeTopmost() {
  window_->raise();
}

void TQtWindowSurface::SetCaption(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  window_->CaptionStrip().SetCaption(text);
  window_->setWindowTitle(text);
}

void TQtWindowSurface::SetStatusText(const std::string& text) {
  status_ = text;
  ShowStatus();
}

void TQtWindowSurface::SetNotice(const std::string& notice) {
  notice_ = notice;
  ShowStatus();
}

void TQtWindowSurface::ShowStatus() {
  const std::string text =
      status_.empty() || notice_.empty() ? status_ + notice_ : status_ + " - " + notice_;
  window_->CaptionStrip().SetStatusText(QString::fromStdString(text));
}

QWidget& TQtWindowSurface::Widget() {
  return *window_;
}

QMenuBar& TQtWindowSurface::MenuBar() {
  return window_->MenuBar();
}

const QString& TQtWindowSurface::StatusText() const {
  return window_->CaptionStrip().StatusText();
}

void TQtWindowSurface::Guarded(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    application_.ShowException(error);
  } catch (...) {
    application_.ShowException(Exception("Unknown error."));
  }
}

TBounds TQtWindowSurface::WindowSystemBounds() const {
  if (connection_ == nullptr) return ToBounds(window_->geometry());
  const auto window = static_cast<xcb_window_t>(nativeWindow_);
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  if (geometry == nullptr) return requested_;
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, geometry->root, 0, 0), nullptr);
  TBounds bounds = requested_;
  if (origin != nullptr) bounds = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  free(origin);
  free(geometry);
  return bounds;
}

bool TQtWindowSurface::FirstButtonDown() const {
  if (connection_ == nullptr) return false;
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
  xcb_query_pointer_reply_t* pointer =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root), nullptr);
  if (pointer == nullptr) return false;
  const bool down = (pointer->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0;
  free(pointer);
  return down;
}

void TQtWindowSurface::Follow() {
  if (form_ == nullptr || applyQueued_) return;
  const TBounds bounds = WindowSystemBounds();
  if (settling_) {
    if (bounds == requested_) {
      settling_ = false;
      return;
    }
    // A report of an earlier state, or the window system still on its way: a window manager
    // places a new window only when it maps it.
    if (Clock::now() < settleDeadline_ || (connection_ != nullptr && !mapped_)) return;
    // The window system keeps the window elsewhere: that is where it is.
    settling_ = false;
  }
  requested_ = bounds;
  Guarded([&] { ReportGeometry(bounds); });
}

void TQtWindowSurface::Poll() {
  if (systemDrag_) {
    if (!FirstButtonDown()) {
      systemDrag_ = false;
      dragTailDeadline_ = Clock::now() + kDragTail;
    }
  }
  Follow();
  if (!settling_ && !systemDrag_ && Clock::now() >= dragTailDeadline_) pollTimer_.stop();
}

void TQtWindowSurface::KeepPolling() {
  if (connection_ != nullptr && !pollTimer_.isActive()) pollTimer_.start();
}

void TQtWindowSurface::Settle() {
  settling_ = true;
  settleDeadline_ = Clock::now() + SettleLimit;
  KeepPolling();
}

void TQtWindowSurface::WatchFrames() {
  // A move of the manager's frame changes nothing in the window's own position relative to its
  // parent, so X tells of it only to whoever listens on the frame.
  frames_.clear();
  xcb_window_t window = static_cast<xcb_window_t>(nativeWindow_);
  for (int depth = 0; depth < 8; ++depth) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (tree == nullptr) break;
    const xcb_window_t parent = tree->parent;
    const bool atRoot = parent == tree->root || parent == XCB_WINDOW_NONE;
    free(tree);
    if (atRoot) break;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, parent, XCB_CW_EVENT_MASK, &mask);
    frames_.push_back(parent);
    window = parent;
  }
  xcb_flush(connection_);
}

bool TQtWindowSurface::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const auto window = static_cast<xcb_window_t>(nativeWindow_);
  switch (event->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
      const xcb_window_t moved = static_cast<const xcb_configure_notify_event_t*>(message)->window;
      if (moved != window && std::find(frames_.begin(), frames_.end(), moved) == frames_.end()) {
        break;
      }
      if (followQueued_) break;
      // After Qt has taken the event in.
      followQueued_ = true;
      QTimer::singleShot(0, window_.get(), [this] {
        followQueued_ = false;
        Follow();
      });
      break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
      // Both events start with the same fields: the window that was mapped or unmapped is the
      // third.
      const xcb_window_t changed = static_cast<const xcb_map_notify_event_t*>(message)->window;
      if (changed != window) break;
      mapped_ = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      // Where the manager put the window it has just shown is final only now.
      if (mapped_ && settling_) Settle();
      break;
    }
    case XCB_REPARENT_NOTIFY:
      // A window manager takes the window into a frame of its own, which it places afterwards
      // (or gives it back to the root window): until then the window is where the frame is.
      if (static_cast<const xcb_reparent_notify_event_t*>(message)->window == window) {
        WatchFrames();
        Settle();
      }
      break;
    default:
      break;
  }
  return false;
}

// Tells the model where the window is, if that is news to it.
void TQtWindowSurface::ReportGeometry(const TBounds& bounds) {
  if (form_ == nullptr) return;
  if (bounds.left != form_->Left() || bounds.top != form_->Top()) {
    form_->UserMoved(bounds.left, bounds.top);
  }
  if (bounds.width != form_->Width() || bounds.height != form_->Height()) {
    form_->UserResized(bounds.width, bounds.height);
  }
}
