#include "backends/wayland_kde/KdeDesktop.h"

#include <wayland-client.h>

#include <QSocketNotifier>
#include <iostream>

#include "backends/qt/QtApplication.h"
#include "backends/qt/QtWindowSurface.h"
#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_kde/KdeInputSynth.h"
#include "backends/wayland_kde/KdeScreenReader.h"
#include "platform/Exception.h"

TKdeDesktop::TKdeDesktop(int argc, char** argv)
    : application_(std::make_unique<TQtApplication>(argc, argv)) {}

// The window goes first, then the input (which releases what it holds) and the screen reader,
// and those before the connection they use.
TKdeDesktop::~TKdeDesktop() {
  watcher_.reset();
  surface_.reset();
  screen_.reset();
  input_.reset();
  connection_.reset();
}

void TKdeDesktop::Open() {
  connection_ = std::make_unique<TWaylandConnection>();
  input_ = std::make_unique<TKdeInputSynth>(*connection_);
  screen_ = std::make_unique<TKdeScreenReader>(*connection_);
  // KWin places the frame where it asks to be, above ordinary windows when it asks to stay on top:
  // a managed window.
  surface_ = std::make_unique<TQtWindowSurface>(*application_, false);

  watcher_ = std::make_unique<QSocketNotifier>(connection_->Fd(), QSocketNotifier::Read);
  QObject::connect(watcher_.get(), &QSocketNotifier::activated, [this] { ConnectionReadable(); });
}

void TKdeDesktop::ConnectionReadable() {
  if (connection_->DispatchAvailable()) return;
  // No busy loop on a dead socket: stop watching it, say why and end the program, which saves the
  // settings. What was pressed went with the fake input device of the lost connection.
  watcher_->setEnabled(false);
  std::cerr << "ZEM: " << connection_->LostReason() << "; ZEM ends." << std::endl;
  application_->Terminate();
}

IApplication& TKdeDesktop::Application() {
  return *application_;
}

IInputSynth& TKdeDesktop::Input() {
  return *input_;
}

IScreenReader& TKdeDesktop::Screen() {
  return *screen_;
}

IWindowSurface& TKdeDesktop::Surface() {
  return *surface_;
}

void TKdeDesktop::AttachWindow(TForm& form, TMenuItem& menuRoot) {
  surface_->OnClose = [this] { application_->Terminate(); };
  surface_->Attach(form, menuRoot);
}

std::string TKdeDesktop::Description() {
  return "Input: KWin fake input (keys of the layout only); screen: KWin ScreenShot2 over D-Bus; "
         "window: Qt on XWayland";
}

bool KdeCompositorSupported() {
  return WaylandCompositorOffers({&wl_seat_interface, &KdeFakeInputInterface()});
}
