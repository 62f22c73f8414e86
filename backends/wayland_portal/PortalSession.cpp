#include "backends/wayland_portal/PortalSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include "backends/wayland_portal/DBusSignal.h"
#include "backends/wayland_portal/StreamArea.h"
#include "platform/Exception.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
constexpr int kCallLimitMs = 10000;
// The user reads the consent dialog and answers it.
constexpr int kConsentLimitMs = 300000;

constexpr uint32_t kKeyboard = 1, kPointer = 2;
constexpr uint32_t kMonitor = 1;
constexpr uint32_t kPersistUntilRevoked = 2;
constexpr uint32_t kTokenVersion = 2;  // RemoteDesktop keeps consent from version 2

// The first stream of a Start answer: a(ua{sv}).
TSharedStream FirstStream(const QVariant& streams) {
  TSharedStream stream;
  if (!streams.canConvert<QDBusArgument>()) return stream;
  const QDBusArgument argument = streams.value<QDBusArgument>();
  argument.beginArray();
  if (!argument.atEnd()) {
    uint32_t node = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> node >> properties;
    argument.endStructure();
    stream.node = node;
    stream.area = StreamArea(properties);
  }
  return stream;
}

}  // namespace

TPortalSession::TPortalSession(TTokenStore tokens, QDBusConnection bus)
    : tokens_(std::move(tokens)), bus_(std::move(bus)) {}

TPortalSession::~TPortalSession() {
  closedSignal_.reset();
  ownerSignal_.reset();
  if (!session_.isEmpty() && !desktopEnded_) {
    QDBusMessage close =
        QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close"));
    bus_.call(close, QDBus::Block, kCallLimitMs);
  }
}

QVariantMap TPortalSession::Request(const QString& interface, const QString& method,
                                    QList<QVariant> arguments, QVariantMap options, int limitMs) {
  const QString token = QStringLiteral("zem%1").arg(++requests_);
  QString sender = bus_.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString path = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
  bool answered = false;
  uint32_t response = 2;
  QVariantMap results;
  const auto take = [&](const QDBusMessage& message) {
    response = message.arguments().value(0).toUInt();
    const QVariant value = message.arguments().value(1);
    if (value.canConvert<QDBusArgument>())
      value.value<QDBusArgument>() >> results;
    else
      results = value.toMap();
    answered = true;
  };
  // Listening before asking: the answer may come before the call returns.
  TDBusSignal answer(bus_, kService, path, kRequest, QStringLiteral("Response"), take);
  options.insert(QStringLiteral("handle_token"), token);
  arguments.append(options);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
  call.setArguments(arguments);
  const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallLimitMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    throw Exception("The desktop portal refused " + method.toStdString() + ": " +
                    reply.errorMessage().toStdString());
  }
  // An older portal may answer on a path of its own choosing.
  const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
  std::unique_ptr<TDBusSignal> elsewhere;
  if (!handle.isEmpty() && handle != path)
    elsewhere = std::make_unique<TDBusSignal>(bus_, kService, handle, kRequest,
                                              QStringLiteral("Response"), take);
  if (!WaitForEvents([&] { return answered; }, limitMs)) {
    throw Exception("The desktop portal did not answer " + method.toStdString() + " in time");
  }
  if (response == 1) {
    throw Exception(
        "Remote control of this desktop was declined in the portal's dialog; ZEM "
        "asks again at its next start");
  }
  if (response != 0) {
    throw Exception("The desktop portal refused remote control (" + method.toStdString() +
                    " failed)");
  }
  return results;
}

void TPortalSession::Start() {
  try {
    StartSession();
  } catch (const Exception&) {
    // No half-made session: nothing is sent, and the portal's session is closed with this one.
    Lost("");
    throw;
  }
}

void TPortalSession::StartSession() {
  if (!bus_.isConnected())
    throw Exception("No D-Bus session bus: the desktop portal is out of reach");
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get.setArguments({kRemoteDesktop, QStringLiteral("version")});
  const QDBusMessage version = bus_.call(get, QDBus::Block, kCallLimitMs);
  if (version.type() != QDBusMessage::ReplyMessage) {
    throw Exception("The desktop portal offers no remote desktop: " +
                    version.errorMessage().toStdString());
  }
  version_ = version.arguments().value(0).value<QDBusVariant>().variant().toUInt();

  QVariantMap create;
  create.insert(QStringLiteral("session_handle_token"), QStringLiteral("zem"));
  session_ = Request(kRemoteDesktop, QStringLiteral("CreateSession"), {}, create, kCallLimitMs)
                 .value(QStringLiteral("session_handle"))
                 .toString();
  if (session_.isEmpty()) throw Exception("The desktop portal made no remote-desktop session");
  live_ = true;
  closedSignal_ = std::make_unique<TDBusSignal>(
      bus_, kService, session_, kSession, QStringLiteral("Closed"), [this](const QDBusMessage&) {
        Lost("the desktop ended remote control (revoked, or the portal restarted)");
      });
  ownerSignal_ = std::make_unique<TDBusSignal>(
      bus_, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
      [this](const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.value(0).toString() == kService && arguments.value(2).toString().isEmpty())
          Lost("the desktop portal went away");
      });

  const QDBusObjectPath session(session_);
  QVariantMap devices;
  devices.insert(QStringLiteral("types"), QVariant::fromValue(kKeyboard | kPointer));
  if (version_ >= kTokenVersion) {
    devices.insert(QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked));
    const std::string token = tokens_.load ? tokens_.load() : std::string();
    if (!token.empty())
      devices.insert(QStringLiteral("restore_token"), QString::fromStdString(token));
  }
  Request(kRemoteDesktop, QStringLiteral("SelectDevices"), {QVariant::fromValue(session)}, devices,
          kCallLimitMs);
  QVariantMap sources;
  sources.insert(QStringLiteral("types"), QVariant::fromValue(kMonitor));
  sources.insert(QStringLiteral("multiple"), false);
  Request(kScreenCast, QStringLiteral("SelectSources"), {QVariant::fromValue(session)}, sources,
          kCallLimitMs);
  const QVariantMap started =
      Request(kRemoteDesktop, QStringLiteral("Start"), {QVariant::fromValue(session), QString()},
              {}, kConsentLimitMs);
  // A token is good for one start: the new one replaces it, or none is left.
  if (version_ >= kTokenVersion && tokens_.save) {
    const QString token = started.value(QStringLiteral("restore_token")).toString();
    remembered_ = !token.isEmpty();
    tokens_.save(token.toStdString());
  }
  const uint32_t granted = started.value(QStringLiteral("devices")).toUInt();
  if ((granted & kPointer) == 0) {
    throw Exception("The desktop portal gave no pointer to control");
  }
  stream_ = FirstStream(started.value(QStringLiteral("streams")));
  if (stream_.node == 0 || stream_.area.Width() <= 0) {
    throw Exception("The desktop portal shares no monitor: the pointer cannot be placed");
  }
}

int TPortalSession::OpenPipeWire() {
  if (!live_) return -1;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast,
                                                     QStringLiteral("OpenPipeWireRemote"));
  call.setArguments({QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()});
  const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallLimitMs);
  if (reply.type() != QDBusMessage::ReplyMessage) return -1;
  const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
  return fd.isValid() ? fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
}

void TPortalSession::Lost(const std::string& reason) {
  if (!live_) return;
  live_ = false;
  if (reason.empty()) return;
  desktopEnded_ = true;
  if (closed_) closed_(reason);
}

void TPortalSession::Notify(const char* method, const QList<QVariant>& arguments) {
  if (!live_) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QString::fromLatin1(method));
  QList<QVariant> all{QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()};
  all.append(arguments);
  call.setArguments(all);
  // Nothing waits for the answer: the calls go out in order on the one connection.
  bus_.asyncCall(call);
}

void TPortalSession::PointerMotionAbsolute(double x, double y) {
  Notify("NotifyPointerMotionAbsolute", {QVariant::fromValue(stream_.node), x, y});
}

void TPortalSession::PointerMotionRelative(double dx, double dy) {
  Notify("NotifyPointerMotion", {dx, dy});
}

void TPortalSession::PointerButton(int32_t button, bool down) {
  Notify("NotifyPointerButton", {button, QVariant::fromValue(uint32_t{down})});
}

void TPortalSession::KeyboardKeycode(uint32_t keycode, bool down) {
  Notify("NotifyKeyboardKeycode",
         {static_cast<int32_t>(keycode), QVariant::fromValue(uint32_t{down})});
}

bool TPortalSession::KeyboardKeysym(uint32_t keysym, bool down) {
  if (!live_) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop,
                                                     QStringLiteral("NotifyKeyboardKeysym"));
  call.setArguments({QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap(),
                     static_cast<int32_t>(keysym), QVariant::fromValue(uint32_t{down})});
  return bus_.call(call, QDBus::Block, kCallLimitMs).type() == QDBusMessage::ReplyMessage;
}

std::string TPortalSession::Description() const {
  const std::string path = "desktop portal (RemoteDesktop, ScreenCast), ";
  if (remembered_) return path + "consent remembered";
  if (version_ < kTokenVersion) {
    return path + "consent asked at each start (this portal's RemoteDesktop is version " +
           std::to_string(version_) + "; keeping consent needs version 2, xdg-desktop-portal 1.17)";
  }
  return path + "consent asked at each start (the portal gave no restore token)";
}

bool DesktopPortalOffersRemoteDesktop(QDBusConnection bus) {
  if (!DesktopPortalPresent(bus)) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get.setArguments({kRemoteDesktop, QStringLiteral("version")});
  return bus.call(get, QDBus::Block, kCallLimitMs).type() == QDBusMessage::ReplyMessage;
}

bool DesktopPortalPresent(QDBusConnection bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  if (bus.interface()->isServiceRegistered(kService).value()) return true;
  return bus.interface()->activatableServiceNames().value().contains(kService);
}
