#pragma once

#include <memory>
#include <string>

#include "backends/wayland_portal/PortalSession.h"
#include "platform/Desktop.h"

class QSocketNotifier;
class TQtApplication;
class TQtWindowSurface;
class TWaylandConnection;
class TPortalInputSynth;
class TPipeWireScreenReader;

// GNOME, and any desktop with the remote-desktop portal: input and the screen through a
// remote-desktop session, the portal's where there is one (the user consents), else mutter's own
// interfaces; the frames from the session's PipeWire stream; the window the Qt frame on XWayland.
// When the desktop ends the session, what ZEM held down is forgotten with it (the desktop
// releases a session's keys and buttons), the band says why, and the link stays open. The band
// also tells, beside the link's status, that the frame cannot be placed and full screen is the way.
class TPortalDesktop : public IDesktop {
 public:
  // Creates the application object. tokens keeps the portal's restore token with the settings.
  TPortalDesktop(int argc, char** argv, TPortalSession::TTokenStore tokens = {});
  ~TPortalDesktop() override;

  // Raises Exception when no compositor answers, the session is refused or the stream cannot be
  // read.
  void Open() override;
  IApplication& Application() override;
  IInputSynth& Input() override;
  IScreenReader& Screen() override;
  IWindowSurface& Surface() override;
  void AttachWindow(TForm& form, TMenuItem& menuRoot) override;
  std::string Description() override;

 private:
  void ConnectionReadable();
  void SessionLost(const std::string& reason);

  TPortalSession::TTokenStore tokens_;
  std::unique_ptr<TQtApplication> application_;  // first: it goes last
  std::unique_ptr<TWaylandConnection> connection_;
  std::unique_ptr<IRemoteSession> session_;
  std::unique_ptr<TPortalInputSynth> input_;
  std::unique_ptr<TPipeWireScreenReader> screen_;
  std::unique_ptr<TQtWindowSurface> surface_;
  std::unique_ptr<QSocketNotifier> watcher_;
};

// Whether this session has a remote-desktop path: mutter's RemoteDesktop interface or the desktop
// portal on the session bus.
bool PortalDesktopSupported();
