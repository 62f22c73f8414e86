/*
 * Connects the window to a line, either a pseudo-terminal it creates or a serial device, and runs
 * two threads against one Receiver under mutex_: the reader feeds it the bytes that arrive and the
 * ticker gives it the time every 50 ms. The Receiver reports back through the IReceiverListener
 * methods while mutex_ is held, and each report is queued onto the object's own thread as a
 * signal. Sends run on the caller's thread and go straight onto the line. The destructor stops
 * both threads by setting stopping_ under the lock and then interrupting the line.
 */
#include "tools/zem-handheld-gui/HandheldLink.h"

#include <chrono>
#include <condition_variable>

#include "platform/Exception.h"
#include "protocol/Packets.h"
#include "tools/zem-handheld/DeviceOpener.h"
#include "tools/zem-handheld/PtyLine.h"

namespace handheld {

namespace {
constexpr size_t ReadChunk = 4096;
// Paced reads: small chunks, so that the PC's writes block as on a cable.
constexpr size_t PacedReadChunk = 32;
constexpr size_t PacedReadCatchUp = 128;
constexpr auto TickInterval = std::chrono::milliseconds(50);
}  // namespace

// The receiver is built with this object as its listener, so its reports come back through the On…
// methods below.
HandheldLink::HandheldLink(const std::string& device, uint32_t paceBaud, QObject* parent)
    : QObject(parent), receiver_(*this) {
  // ZEM's own "Send Screen" answers without being asked.
  receiver_.AcceptUnrequestedScreens(true);
  // An open that throws leaves line_ null and returns before either thread starts, so Open() is
  // false and the destructor has nothing to join.
  try {
    if (device.empty()) {
      auto pty = std::make_unique<PtyLine>();
      path_ = pty->SlavePath();
      isPty_ = true;
      line_ = std::move(pty);
    } else {
      path_ = device;
      line_ = DeviceOpener::Open(device);
    }
  } catch (const Exception& error) {
    openError_ = error.Message();
    return;
  }
  // Only reads are paced; Send writes straight to the line.
  if (paceBaud > 0) readPacer_ = std::make_unique<Pacer>(paceBaud, PacedReadCatchUp);
  reader_ = std::thread([this] { ReadLoop(); });
  ticker_ = std::thread([this] { TickLoop(); });
}

HandheldLink::~HandheldLink() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // stopping_ is set first, so a reader woken by the interrupt leaves without reporting a failure;
  // the interrupt lets a blocked Read return so the join can finish.
  if (line_) line_->Interrupt();
  if (reader_.joinable()) reader_.join();
  if (ticker_.joinable()) ticker_.join();
}

bool HandheldLink::Send(const std::string& bytes, const std::string& text) {
  if (!Open()) return false;
  try {
    line_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  } catch (const Exception& error) {
    Fail(error.Message());
    return false;
  }
  emit packetSent(QString::fromStdString(
      text + "  (" + HexBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) + ")"));
  return true;
}

bool HandheldLink::RequestScreen() {
  {
    std::lock_guard lock(mutex_);
    // Expected before the request is written, so the reader already counts the first bytes of the
    // answer as the reply.
    receiver_.ExpectScreen();
  }
  const std::string bytes(3, static_cast<char>(0xFF));
  if (Send(bytes, "screen")) return true;
  // The request never went out, so the expectation is withdrawn.
  std::lock_guard lock(mutex_);
  receiver_.ForgetExpectedScreen();
  return false;
}

void HandheldLink::Fail(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    // exchange lets only the first failure from either thread be reported, and none is reported
    // once the destructor has begun.
    if (failed_.exchange(true) || stopping_) return;
  }
  const QString text = QString::fromStdString(reason);
  // Fail may run on the reader thread; the queued call emits lineFailed on the object's own
  // thread.
  QMetaObject::invokeMethod(
      this, [this, text] { emit lineFailed(text); }, Qt::QueuedConnection);
}

void HandheldLink::ReadLoop() {
  std::vector<uint8_t> buffer(ReadChunk);
  try {
    while (true) {
      size_t want = buffer.size();
      if (readPacer_) {
        // With pacing, each read first waits until the pacer is due and then asks for no more than
        // the pacer allows of PacedReadChunk bytes.
        std::this_thread::sleep_until(readPacer_->NextDue(Pacer::Clock::now()));
        want = readPacer_->Allowance(PacedReadChunk, Pacer::Clock::now());
      }
      const size_t count = line_->Read(buffer.data(), want);
      std::lock_guard lock(mutex_);
      // Checked after taking the lock, so nothing is fed to the receiver once the destructor has
      // set stopping_.
      if (stopping_) return;
      // An empty read feeds nothing and loops to check stopping_ again.
      if (count == 0) continue;
      if (readPacer_) readPacer_->Consume(count, Pacer::Clock::now());
      receiver_.Feed(buffer.data(), count, Receiver::Clock::now());
    }
  } catch (const Exception& error) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // The receiver hears of the closed line under the lock before the failure is reported.
      receiver_.LineClosed();
    }
    Fail(error.Message());
  }
}

void HandheldLink::TickLoop() {
  while (true) {
    std::this_thread::sleep_for(TickInterval);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    receiver_.Tick(Receiver::Clock::now());
  }
}

// The listener's calls come on the reader's threads: each is handed to the window's thread.
void HandheldLink::OnPacket(const std::string& line) {
  const QString text = QString::fromStdString(line);
  QMetaObject::invokeMethod(
      this, [this, text] { emit packetReceived(text); }, Qt::QueuedConnection);
}

void HandheldLink::OnStateCommand(uint8_t code, uint8_t argument) {
  QMetaObject::invokeMethod(
      this, [this, code, argument] { emit stateCommand(code, argument); }, Qt::QueuedConnection);
}

void HandheldLink::OnSettingsReport(const MirroredSettings& s) {
  QMetaObject::invokeMethod(
      this,
      [this, s] {
        emit settingsReport(s.portrait, s.mouseDown, s.fullScreen, s.hidden, s.relative, s.mapFn,
                            s.keyboard);
      },
      Qt::QueuedConnection);
}

void HandheldLink::OnScreenProgress(size_t received) {
  // A progress bar needs no more than a step a percent.
  const int percent = static_cast<int>(received * 100 / ScreenImageSize);
  // Position 0 is always emitted; after that only a change of percent is, so for a 76800-byte
  // image 768 and 1000 bytes both give 1 and only the first is sent.
  if (received != 0 && percent == shownPercent_) return;
  shownPercent_ = percent;
  const int count = static_cast<int>(received);
  QMetaObject::invokeMethod(
      this, [this, count] { emit screenProgress(count); }, Qt::QueuedConnection);
}

void HandheldLink::OnScreenComplete(const std::vector<uint8_t>& image) {
  // Reset so the first progress report of the next screen is always emitted.
  shownPercent_ = -1;
  QByteArray bytes(reinterpret_cast<const char*>(image.data()),
                   static_cast<qsizetype>(image.size()));
  QMetaObject::invokeMethod(
      this, [this, bytes] { emit screenComplete(bytes); }, Qt::QueuedConnection);
}

void HandheldLink::OnScreenShort(size_t received) {
  shownPercent_ = -1;
  const int count = static_cast<int>(received);
  QMetaObject::invokeMethod(
      this, [this, count] { emit screenShort(count); }, Qt::QueuedConnection);
}

}  // namespace handheld
