#include "backends/wayland_wlr/WlrDesktop.h"

#include <QSocketNotifier>
#include <iostream>

#include "backends/gtk_layer/GtkLayerSurface.h"
#include "backends/qt/QtApplication.h"
#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_wlr/WlrGlobals.h"
#include "backends/wayland_wlr/WlrInputSynth.h"
#include "backends/wayland_wlr/WlrScreenReader.h"
#include "platform/Exception.h"

TWlrDesktop::TWlrDesktop(int argc, char** argv)
    : application_(std::make_unique<TQtApplication>(argc, argv)) {}

// The window goes first, then the input (which releases what it holds) and the screen reader,
// and those before the connection they use.
TWlrDesktop::~TWlrDesktop() {
  watcher_.reset();
  surface_.reset();
  screen_.reset();
  input_.reset();
  connection_.reset();
}

void TWlrDesktop::Open() {
  connection_ = std::make_unique<TWaylandConnection>();
  const std::string missing = WlrMissingGlobals(*connection_);
  if (!missing.empty()) {
    throw Exception("The Wayland compositor does not offer " + missing +
                    ": ZEM cannot drive it (ZEM_BACKEND=x11 uses XWayland instead)");
  }
  input_ = std::make_unique<TWlrInputSynth>(*connection_);
  screen_ = std::make_unique<TWlrScreenReader>(*connection_);
  // sway tiles the windows it manages, over the whole output, and an XWayland window's hole would
  // take the clicks meant for the native window below: the frame is a layer surface instead.
  surface_ = std::make_unique<TGtkLayerSurface>(
      *application_, [this] { return !application_->UserInputBlocked(); });
  surface_->OnConnectionLost = [this] {
    CompositorLost("The Wayland compositor closed the connection of ZEM's window");
  };

  watcher_ = std::make_unique<QSocketNotifier>(connection_->Fd(), QSocketNotifier::Read);
  QObject::connect(watcher_.get(), &QSocketNotifier::activated, [this] { ConnectionReadable(); });
}

void TWlrDesktop::ConnectionReadable() {
  if (connection_->DispatchAvailable()) return;
  CompositorLost(connection_->LostReason());
}

// No busy loop on a dead socket: stop watching it, say why and end the program, which saves the
// settings. What was pressed went with the compositor's virtual devices.
void TWlrDesktop::CompositorLost(const std::string& reason) {
  if (watcher_) watcher_->setEnabled(false);
  if (lost_) return;
  lost_ = true;
  std::cerr << "ZEM: " << reason << "; ZEM ends." << std::endl;
  application_->Terminate();
}

IApplication& TWlrDesktop::Application() {
  return *application_;
}

IInputSynth& TWlrDesktop::Input() {
  return *input_;
}

IScreenReader& TWlrDesktop::Screen() {
  return *screen_;
}

IWindowSurface& TWlrDesktop::Surface() {
  return *surface_;
}

void TWlrDesktop::AttachWindow(TForm& form, TMenuItem& menuRoot) {
  surface_->OnClose = [this] { application_->Terminate(); };
  surface_->Attach(form, menuRoot);
}

std::string TWlrDesktop::Description() {
  return "Input: Wayland wlr virtual pointer + virtual keyboard; screen: wlr screencopy; window: "
         "GTK layer surface (overlay)";
}
