#pragma once

#include <QDBusMessage>
#include <QObject>
#include <functional>

class QDBusConnection;
class QString;

// Hands one D-Bus signal to a function, on the thread that runs the connection's events (the main
// thread). Disconnects when destroyed.
class TDBusSignal : public QObject {
  Q_OBJECT

 public:
  using THandler = std::function<void(const QDBusMessage&)>;

  // Raises Exception when the bus refuses the match.
  TDBusSignal(QDBusConnection& bus, const QString& service, const QString& path,
              const QString& interface, const QString& name, THandler handler);
  ~TDBusSignal() override;

 public slots:
  void Arrived(const QDBusMessage& message);

 private:
  QDBusConnection& bus_;
  QString service_, path_, interface_, name_;
  THandler handler_;
};

// Runs the main thread's events until done() holds or the time is up; false when it is up.
bool WaitForEvents(const std::function<bool()>& done, int limitMs);
