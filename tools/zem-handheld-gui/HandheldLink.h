#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/zem-handheld/Line.h"
#include "tools/zem-handheld/Pacer.h"
#include "tools/zem-handheld/Receiver.h"

namespace handheld {

// The handheld's end of the line for the window: a reader thread feeds the shared receiver, and
// what it decodes arrives as signals on the window's thread. Sends go out from the window's thread.
class HandheldLink : public QObject, private IReceiverListener {
  Q_OBJECT

 public:
  // Opens a new pseudo-terminal (device empty) or the serial device. A line that cannot be opened
  // leaves the link closed with the reason in OpenError(); nothing is thrown.
  // paceBaud: pace reads at that rate, as a cable would (0: as fast as they come).
  HandheldLink(const std::string& device, uint32_t paceBaud, QObject* parent = nullptr);
  ~HandheldLink() override;

  bool Open() const { return line_ != nullptr && !failed_; }
  // What ZEM should open: the pseudo-terminal's path or the device's.
  const std::string& Path() const { return path_; }
  const std::string& OpenError() const { return openError_; }
  // The line is a pseudo-terminal of our own rather than a device.
  bool IsPty() const { return isPty_; }

  // Sends one packet; text names it in the log. Returns false (and reports lineFailed) when the
  // line is closed or fails.
  bool Send(const std::string& bytes, const std::string& text);
  // Asks for the screen: its answer is expected from now on.
  bool RequestScreen();

 signals:
  void packetSent(QString text);
  void packetReceived(QString text);
  void stateCommand(int code, int argument);
  void settingsReport(bool portrait, bool mouseDown, bool fullScreen, bool hidden, bool relative,
                      bool mapFn, bool keyboard);
  void screenProgress(int received);
  void screenComplete(QByteArray image);
  void screenShort(int received);
  void lineFailed(QString reason);

 private:
  void ReadLoop();
  void TickLoop();
  void Fail(const std::string& reason);

  // IReceiverListener, called on the reader or ticker thread with mutex_ held.
  void OnPacket(const std::string& line) override;
  void OnStateCommand(uint8_t code, uint8_t argument) override;
  void OnSettingsReport(const MirroredSettings& settings) override;
  void OnScreenProgress(size_t received) override;
  void OnScreenComplete(const std::vector<uint8_t>& image) override;
  void OnScreenShort(size_t received) override;

  std::unique_ptr<ILine> line_;
  std::string path_;
  std::string openError_;
  bool isPty_ = false;
  std::unique_ptr<Pacer> readPacer_;
  std::mutex mutex_;
  Receiver receiver_;
  int shownPercent_ = -1;
  std::atomic<bool> failed_{false};
  bool stopping_ = false;
  std::thread reader_;
  std::thread ticker_;
};

}  // namespace handheld
