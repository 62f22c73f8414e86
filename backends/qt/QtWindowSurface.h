#pragma once

#include <QAbstractNativeEventFilter>
#include <QMetaObject>
#include <QRect>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "classlib/Form.h"
#include "classlib/Menu.h"
#include "platform/Application.h"

struct xcb_connection_t;
class QMenuBar;
class QWidget;
class TFrameWindow;
class TQtMenuBar;

// The main window on Qt 6: a frameless, always-on-top frame window whose middle is cut away by the
// shape the form model sets. It shows what the model tells it (bounds, shape, caption, status text,
// menu) and reports what the user does to it: moves and resizes go back to the model as
// TForm::UserMoved and TForm::UserResized, menu clicks run the items' handlers.
//
// Where the window is comes from the X server, never from Qt: under a reparenting window manager
// Qt's idea of the position is relative to the manager's frame. The bounds the model sets are
// handed to the server together, once per turn of the event loop (an orientation switch sets the
// width and then the height, and the window never takes the square size in between), and the
// server's reports are held against them: until the window is where it was asked to be, a report
// of another place is taken as one of an earlier state and ignored. Only when the window system
// keeps the window elsewhere for longer than SettleLimit after it has shown it (a window manager
// that holds windows on the screen) does the model follow it. Any other change the server reports
// is the user's.
//
// Lifetime: create it after the application object and let it go before that; the form and the
// menu tree given to Attach must stay alive while the window can still handle events.
class TQtWindowSurface : public IWindowSurface, private QAbstractNativeEventFilter {
 public:
  // Errors that leave a menu handler are shown with application's standard exception display.
  // An unmanaged window (X11 override-redirect) is left alone by the window manager: it stays where
  // it is put, for compositors that would otherwise tile it.
  explicit TQtWindowSurface(IApplication& application, bool unmanaged = false);
  ~TQtWindowSurface() override;

  TQtWindowSurface(const TQtWindowSurface&) = delete;
  TQtWindowSurface& operator=(const TQtWindowSurface&) = delete;

  // Binds the window to the program's form and builds the menu bar from menuRoot's children.
  void Attach(TForm& form, TMenuItem& menuRoot);

  // X keeps positions and sizes in 15 bits and a sign, sizes at least one pixel.
  TBounds Fit(const TBounds& bounds) const override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  void SetShape(const TWindowShape& shape) override;
  void SetVisible(bool visible) override;
  void MakeTopmost() override;
  void SetCaption(const std::string& caption) override;
  void SetStatusText(const std::string& text) override;
  // A line the band shows after the status text until another replaces it ("" for none): what the
  // desktop has to tell the user all the while. Status texts set later keep it.
  void SetNotice(const std::string& notice);

  // Called when the user closes the window (its close button or the window manager); the program
  // binds it to the application's Terminate.
  std::function<void()> OnClose;

  QWidget& Widget();
  QMenuBar& MenuBar();
  const QString& StatusText() const;

  // How long the window system may take to put the window where it was asked to be.
  static constexpr std::chrono::milliseconds SettleLimit{500};

 private:
  using Clock = std::chrono::steady_clock;

  // Shows the status text with the notice after it.
  void ShowStatus();
  // Hands the bounds the model set last to the window system, if they are not there yet.
  void ApplyBounds();
  // Where the window is: its outer rectangle on the root window, as the X server has it.
  TBounds WindowSystemBounds() const;
  // Whether the pointer's first button is down now.
  bool FirstButtonDown() const;
  // Compares where the window is with the model and tells the model what the user changed.
  void Follow();
  void Poll();
  // Waits for the window system to put the window at requested_, at most SettleLimit.
  void Settle();
  // Listens to the moves of the frames a window manager has put the window in.
  void WatchFrames();
  void KeepPolling();
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  void ReportGeometry(const TBounds& bounds);
  // Runs a call into the program's code from a Qt event; an error goes to the standard display
  // instead of through Qt.
  void Guarded(const std::function<void()>& call);

  IApplication& application_;
  std::unique_ptr<TFrameWindow> window_;
  std::unique_ptr<TQtMenuBar> menu_;  // after window_: it goes first
  TForm* form_ = nullptr;
  std::vector<QMetaObject::Connection> geometryConnections_;
  xcb_connection_t* connection_ = nullptr;  // Qt's own; none on other window systems
  unsigned long nativeWindow_ = 0;

  TBounds requested_;         // what the model set last
  bool applyQueued_ = false;  // requested_ waits for the next turn of the event loop
  bool settling_ = false;     // requested_ went to the server and is not confirmed yet
  // The X server shows the window (MapNotify seen). A window manager decides where a new window
  // goes when it maps it, which takes it as long as it takes on a busy machine: until then no
  // position the server reports is final, however long it lasts.
  bool mapped_ = false;
  Clock::time_point settleDeadline_;
  bool systemDrag_ = false;  // the window manager moves or resizes the window for the user
  Clock::time_point dragTailDeadline_;
  bool followQueued_ = false;
  std::vector<uint32_t> frames_;  // the window's ancestors below the root window
  QTimer pollTimer_;
  std::string status_;
  std::string notice_;
};
