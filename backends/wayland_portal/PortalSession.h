#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "backends/wayland_portal/RemoteSession.h"

class TDBusSignal;

// A remote-desktop session through the desktop portal (org.freedesktop.portal.RemoteDesktop with
// org.freedesktop.portal.ScreenCast): the portal asks the user, once per start, for the keyboard,
// the pointer and a monitor. Where the portal can keep the consent (RemoteDesktop version 2, in
// xdg-desktop-portal 1.17 and later) the session asks for it to persist and hands the restore
// token to the store; tokens are single-use, so every start saves the new one. Each request is
// answered by a Response signal on a request object whose path the session knows before asking.
class TPortalSession : public IRemoteSession {
 public:
  struct TTokenStore {
    std::function<std::string()> load;
    std::function<void(const std::string&)> save;
  };

  explicit TPortalSession(TTokenStore tokens = {},
                          QDBusConnection bus = QDBusConnection::sessionBus());
  // Closes the session.
  ~TPortalSession() override;

  void Start() override;
  const TSharedStream& Stream() const override { return stream_; }
  int OpenPipeWire() override;
  void PointerMotionAbsolute(double x, double y) override;
  void PointerMotionRelative(double dx, double dy) override;
  void PointerButton(int32_t button, bool down) override;
  void KeyboardKeycode(uint32_t keycode, bool down) override;
  bool KeyboardKeysym(uint32_t keysym, bool down) override;
  bool Live() const override { return live_; }
  void SetClosedHandler(TClosed closed) override { closed_ = std::move(closed); }
  std::string Description() const override;

  // The version of the portal's RemoteDesktop interface (0 before Start).
  uint32_t Version() const { return version_; }

 private:
  // Calls a method that answers through a request object, and waits for the answer. Raises
  // Exception when the portal refuses, the user declines, or no answer comes in time.
  QVariantMap Request(const QString& interface, const QString& method, QList<QVariant> arguments,
                      QVariantMap options, int limitMs);
  void StartSession();
  void Notify(const char* method, const QList<QVariant>& arguments);
  void Lost(const std::string& reason);

  TTokenStore tokens_;
  QDBusConnection bus_;
  QString session_;
  uint32_t version_ = 0;
  bool remembered_ = false;  // the portal gave a restore token
  int requests_ = 0;
  TSharedStream stream_;
  bool live_ = false;
  bool desktopEnded_ = false;  // the desktop closed the session: nothing left to close
  TClosed closed_;
  std::unique_ptr<TDBusSignal> closedSignal_;
  std::unique_ptr<TDBusSignal> ownerSignal_;
};

// Whether the desktop portal is on the session bus or can be started there.
bool DesktopPortalPresent(QDBusConnection bus = QDBusConnection::sessionBus());

// Whether the desktop portal has a remote-desktop backend for this desktop (starts the portal).
bool DesktopPortalOffersRemoteDesktop(QDBusConnection bus = QDBusConnection::sessionBus());
