#include "backends/wayland_kde/KdeDesktop.h"

#include <wayland-client.h>

#include <QSocketNotifier>
#include <iostream>

#include "backends/gtk_layer/GtkLayerSurface.h"
#include "backends/qt/QtApplication.h"
#include "backends/qt/QtWindowSurface.h"
#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_kde/KdeActiveLayout.h"
#include "backends/wayland_kde/KdeInputSynth.h"
#include "backends/wayland_kde/KdeScreenReader.h"
#include "platform/Exception.h"

TKdeDesktop::TKdeDesktop(int argc, char** argv)
    : application_(std::make_unique<TQtApplication>(argc, argv)) {}

// The window goes first, then the input (which releases what it holds) and the screen reader,
// and those before the connection they use.
TKdeDesktop::~TKdeDesktop() {
  watcher_.reset();
  layerSurface_.reset();
  qtSurface_.reset();
  screen_.reset();
  input_.reset();
  activeLayout_.reset();
  connection_.reset();
}

void TKdeDesktop::Open() {
  connection_ = std::make_unique<TWaylandConnection>();
  activeLayout_ = std::make_unique<TKWinActiveLayout>();
  input_ = std::make_unique<TKdeInputSynth>(*connection_, TKdeInputSynth::TReport{},
                                            activeLayout_.get());
  screen_ = std::make_unique<TKdeScreenReader>(*connection_);
  // The frame is a layer surface where KWin offers the layer shell (5.27 does): an XWayland
  // window's hole would keep the clicks meant for the native window below. Without it, the Qt
  // frame on XWayland, a managed window, which KWin places where it asks to be.
  try {
    layerSurface_ = std::make_unique<TGtkLayerSurface>(
        *application_, [this] { return !application_->UserInputBlocked(); });
    layerSurface_->OnConnectionLost = [this] {
      CompositorLost("The Wayland compositor closed the connection of ZEM's window");
    };
  } catch (const Exception& error) {
    std::cerr << "ZEM: " << error.what() << "; the window is a Qt window on XWayland instead."
              << std::endl;
    qtSurface_ = std::make_unique<TQtWindowSurface>(*application_, false);
  }

  watcher_ = std::make_unique<QSocketNotifier>(connection_->Fd(), QSocketNotifier::Read);
  QObject::connect(watcher_.get(), &QSocketNotifier::activated, [this] { ConnectionReadable(); });
}

void TKdeDesktop::ConnectionReadable() {
  if (connection_->DispatchAvailable()) return;
  CompositorLost(connection_->LostReason());
}

// No busy loop on a dead socket: stop watching it, say why and end the program, which saves the
// settings. What was pressed went with the fake input device of the lost connection.
void TKdeDesktop::CompositorLost(const std::string& reason) {
  if (watcher_) watcher_->setEnabled(false);
  if (lost_) return;
  lost_ = true;
  std::cerr << "ZEM: " << reason << "; ZEM ends." << std::endl;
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
  if (layerSurface_) return *layerSurface_;
  return *qtSurface_;
}

void TKdeDesktop::AttachWindow(TForm& form, TMenuItem& menuRoot) {
  if (layerSurface_) {
    layerSurface_->OnClose = [this] { application_->Terminate(); };
    layerSurface_->Attach(form, menuRoot);
  } else {
    qtSurface_->OnClose = [this] { application_->Terminate(); };
    qtSurface_->Attach(form, menuRoot);
  }
}

std::string TKdeDesktop::Description() {
  return std::string(
             "Input: KWin fake input (keys of the active layout only); screen: KWin ScreenShot2 "
             "over D-Bus; window: ") +
         (layerSurface_ ? "GTK layer surface (overlay)" : "Qt on XWayland");
}

bool KdeCompositorSupported() {
  return WaylandCompositorOffers({&wl_seat_interface, &KdeFakeInputInterface()});
}
