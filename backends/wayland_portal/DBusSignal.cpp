#include "backends/wayland_portal/DBusSignal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "platform/Exception.h"

TDBusSignal::TDBusSignal(QDBusConnection& bus, const QString& service, const QString& path,
                         const QString& interface, const QString& name, THandler handler)
    : bus_(bus),
      service_(service),
      path_(path),
      interface_(interface),
      name_(name),
      handler_(std::move(handler)) {
  if (!bus_.connect(service_, path_, interface_, name_, this, SLOT(Arrived(QDBusMessage)))) {
    throw Exception("Cannot follow the D-Bus signal " + interface.toStdString() + "." +
                    name.toStdString() + ": " + bus_.lastError().message().toStdString());
  }
}

TDBusSignal::~TDBusSignal() {
  bus_.disconnect(service_, path_, interface_, name_, this, SLOT(Arrived(QDBusMessage)));
}

void TDBusSignal::Arrived(const QDBusMessage& message) {
  if (handler_) handler_(message);
}

bool WaitForEvents(const std::function<bool()>& done, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The tick wakes the wait now and then to look at the clock; the answers wake it at once.
  QTimer tick;
  tick.start(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}
