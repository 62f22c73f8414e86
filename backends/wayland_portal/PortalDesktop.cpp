#include "backends/wayland_portal/PortalDesktop.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "backends/qt/QtApplication.h"
#include "backends/qt/QtWindowSurface.h"
#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_portal/MutterSession.h"
#include "backends/wayland_portal/PipeWireScreenReader.h"
#include "backends/wayland_portal/PortalInputSynth.h"
#include "platform/Exception.h"

TPortalDesktop::TPortalDesktop(int argc, char** argv, TPortalSession::TTokenStore tokens)
    : tokens_(std::move(tokens)), application_(std::make_unique<TQtApplication>(argc, argv)) {}

// The window goes first, then the input (which releases what it holds), the screen reader, and
// the session and connection they use.
TPortalDesktop::~TPortalDesktop() {
  watcher_.reset();
  surface_.reset();
  input_.reset();
  screen_.reset();
  session_.reset();
  connection_.reset();
}

void TPortalDesktop::Open() {
  connection_ = std::make_unique<TWaylandConnection>();
  // The portal asks the user; mutter's own interfaces are what GNOME's portal drives, and serve
  // where the portal has no remote desktop for this desktop (ZEM_REMOTE_SESSION=mutter or portal
  // chooses).
  const char* forced = std::getenv("ZEM_REMOTE_SESSION");
  const bool mutter = (forced && std::strcmp(forced, "mutter") == 0) ||
                      (!(forced && std::strcmp(forced, "portal") == 0) &&
                       MutterRemoteDesktopPresent() && !DesktopPortalOffersRemoteDesktop());
  if (mutter)
    session_ = std::make_unique<TMutterSession>();
  else
    session_ = std::make_unique<TPortalSession>(tokens_);
  session_->SetClosedHandler([this](const std::string& reason) { SessionLost(reason); });
  session_->Start();
  input_ = std::make_unique<TPortalInputSynth>(*session_, *connection_);
  screen_ = std::make_unique<TPipeWireScreenReader>(*session_);
  // The stream's first frame comes a little after the stream (50-450 ms measured on mutter 43):
  // waiting for it here, before the window opens the link, lets the first screen request be
  // answered at once instead of waiting inside the transfer.
  if (!screen_->WaitForFrame()) {
    std::cerr << "ZEM: the screen-cast stream has sent no picture yet; the screen is answered "
                 "as off-screen until it does."
              << std::endl;
  }
  // An X11 window under XWayland: the desktop places it where it asks to be.
  surface_ = std::make_unique<TQtWindowSurface>(*application_, false);
  // This desktop puts the frame where it likes and passes no clicks through its hole (see
  // Description): the band says so for as long as ZEM runs, beside the link's status.
  surface_->SetNotice("the frame cannot be placed here: use Settings > Use Full Screen");

  watcher_ = std::make_unique<QSocketNotifier>(connection_->Fd(), QSocketNotifier::Read);
  QObject::connect(watcher_.get(), &QSocketNotifier::activated, [this] { ConnectionReadable(); });
}

void TPortalDesktop::ConnectionReadable() {
  if (connection_->DispatchAvailable()) return;
  watcher_->setEnabled(false);
  std::cerr << "ZEM: " << connection_->LostReason() << "; ZEM ends." << std::endl;
  application_->Terminate();
}

void TPortalDesktop::SessionLost(const std::string& reason) {
  if (input_) input_->SessionLost();
  const std::string line = "Remote control ended: " + reason +
                           ". The link stays open; restart ZEM to control the desktop again.";
  std::cerr << "ZEM: " << line << std::endl;
  if (surface_) surface_->SetNotice(line);
}

IApplication& TPortalDesktop::Application() {
  return *application_;
}

IInputSynth& TPortalDesktop::Input() {
  return *input_;
}

IScreenReader& TPortalDesktop::Screen() {
  return *screen_;
}

IWindowSurface& TPortalDesktop::Surface() {
  return *surface_;
}

void TPortalDesktop::AttachWindow(TForm& form, TMenuItem& menuRoot) {
  surface_->OnClose = [this] { application_->Terminate(); };
  surface_->Attach(form, menuRoot);
}

std::string TPortalDesktop::Description() {
  // Measured on mutter 43: the XWayland frame asked for (300, 200) lands at (202, 177), and a
  // click in its hole reaches no native window below. The capture area would differ from what the
  // user sees, so the user is pointed to the mapping that needs no frame.
  return "Input and screen: " + session_->Description() +
         "; window: Qt on XWayland, which this desktop places where it likes and whose hole does "
         "not pass clicks through: use Settings > Use Full Screen, which maps the handheld to the "
         "whole monitor and needs no frame";
}

bool PortalDesktopSupported() {
  return MutterRemoteDesktopPresent() || DesktopPortalPresent();
}
