#include "backends/wayland_kde/KdeActiveLayout.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "backends/wayland_portal/DBusSignal.h"
#include "platform/Exception.h"

namespace {

const QString kPath = QStringLiteral("/Layouts");
const QString kInterface = QStringLiteral("org.kde.KeyboardLayouts");
// KWin answers at once; a compositor without the service is answered by the bus at once too.
constexpr int kCallLimitMs = 2000;

}  // namespace

TKWinActiveLayout::TKWinActiveLayout(const std::string& service)
    : bus_(std::make_unique<QDBusConnection>(QDBusConnection::sessionBus())) {
  QDBusConnection& bus = *bus_;
  if (!bus.isConnected()) return;
  const QString name = QString::fromStdString(service);
  // Following first, asking then: a change in between is not missed.
  try {
    changed_ =
        std::make_unique<TDBusSignal>(bus, name, kPath, kInterface, QStringLiteral("layoutChanged"),
                                      [this](const QDBusMessage& message) {
                                        if (message.arguments().isEmpty()) return;
                                        bool ok = false;
                                        const uint index = message.arguments().front().toUInt(&ok);
                                        if (ok) index_.store(index);
                                      });
  } catch (const Exception&) {
    return;  // layout 0, as without the service
  }
  const QDBusMessage reply =
      bus.call(QDBusMessage::createMethodCall(name, kPath, kInterface, QStringLiteral("getLayout")),
               QDBus::Block, kCallLimitMs);
  // KWin offers the service only while it has more than one layout; the signal stays followed,
  // for the user who adds a second one later.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  bool ok = false;
  const uint index = reply.arguments().front().toUInt(&ok);
  if (!ok) return;
  index_.store(index);
  followed_ = true;
}

TKWinActiveLayout::~TKWinActiveLayout() = default;
