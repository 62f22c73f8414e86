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
  service_ = service;
  // KWin offers the service only while it has more than one layout; the signal stays followed,
  // for the user who adds a second one later.
  followed_ = Ask();
}

bool TKWinActiveLayout::Ask() {
  const QDBusMessage reply =
      bus_->call(QDBusMessage::createMethodCall(QString::fromStdString(service_), kPath, kInterface,
                                                QStringLiteral("getLayout")),
                 QDBus::Block, kCallLimitMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  bool ok = false;
  const uint index = reply.arguments().front().toUInt(&ok);
  if (!ok) return false;
  index_.store(index);
  return true;
}

uint32_t TKWinActiveLayout::Index() {
  if (followed_) Ask();
  return index_.load();
}

TKWinActiveLayout::~TKWinActiveLayout() = default;
