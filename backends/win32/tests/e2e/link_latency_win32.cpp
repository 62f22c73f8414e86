// The serial link on Windows (under Wine: a COM port on a pseudo-terminal whose other end echoes,
// pty_peer.py): the round trip of a 3-byte packet from the link's Write on the main thread, through
// the echo, the reader thread and the hand-over back to the main thread; whether packets arrive
// split; and how many reads an idle open link makes. Under Wine the figures measure Wine's serial
// path as much as the link.
//
//   link_latency_win32.exe [COM port number, default 2]
//
// Last line: link_latency_win32 rtt_p50_us=<n> rtt_p99_us=<n> split_packets=<n>
// idle_reads_per_s=<n>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "backends/win32/Win32SerialDevice.h"
#include "classlib/MessageQueue.h"
#include "comthread/ComThread.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PacketCount = 2000;
constexpr auto IdlePeriod = std::chrono::seconds(5);

// The port with its reads counted.
class TCountingDevice : public ISerialDevice {
 public:
  TCountingDevice(std::unique_ptr<ISerialDevice> device, std::atomic<long>& reads)
      : device_(std::move(device)), reads_(reads) {}
  bool GetCommState(TCommState& s) override { return device_->GetCommState(s); }
  bool SetCommState(const TCommState& s) override { return device_->SetCommState(s); }
  bool GetCommTimeouts(TCommTimeouts& t) override { return device_->GetCommTimeouts(t); }
  bool SetCommTimeouts(const TCommTimeouts& t) override { return device_->SetCommTimeouts(t); }
  bool SetupComm(uint32_t in, uint32_t out) override { return device_->SetupComm(in, out); }
  TIoResult Read(uint8_t* buffer, uint32_t count) override {
    const TIoResult r = device_->Read(buffer, count);
    ++reads_;
    return r;
  }
  void SignalReadEvent() override { device_->SignalReadEvent(); }
  using ISerialDevice::Write;
  TIoResult Write(const uint8_t* buffer, uint32_t count, const TWriteWait& wait) override {
    return device_->Write(buffer, count, wait);
  }
  void Purge() override { device_->Purge(); }

 private:
  std::unique_ptr<ISerialDevice> device_;
  std::atomic<long>& reads_;
};

class TCountingPorts : public ISerialPortFactory {
 public:
  explicit TCountingPorts(std::atomic<long>& reads) : reads_(reads) {}
  std::unique_ptr<ISerialDevice> Open(uint32_t port) override {
    auto device = ports_.Open(port);
    if (!device) return nullptr;
    return std::make_unique<TCountingDevice>(std::move(device), reads_);
  }
  std::string DeviceName(uint32_t port) override { return ports_.DeviceName(port); }

 private:
  TWin32SerialPortFactory ports_;
  std::atomic<long>& reads_;
};

int64_t Percentile(std::vector<int64_t> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t port = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 2;
  std::atomic<long> reads{0};
  TMessageQueue mainThread;
  TCountingPorts ports(reads);
  TComThread comm(nullptr, mainThread, ports);
  comm.SetBaud(115200);
  comm.SetPacketSize(3);
  comm.SetTimeout(0);
  comm.SetPort(port);

  int blocks = 0, intact = 0, lastIndex = -1;
  comm.OnPacketReceived = [&](TComport*, AnsiString& buffer) {
    ++blocks;
    if (buffer.size() != 3) return;
    ++intact;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(buffer[i]); };
    lastIndex = byte(0) << 14 | byte(1) << 7 | byte(2);
  };
  comm.ComInit();
  if (!comm.PortOpen()) {
    std::fprintf(stderr, "link not open: %s\n", comm.ErrorText().c_str());
    return 1;
  }

  // One packet at a time: written, then waited for until its echo is handed to the main thread.
  // Every byte stays below 0x80 (the echo peer hangs up on 0xEE).
  std::vector<int64_t> roundTripsNs;
  int lost = 0;
  for (int i = 0; i < PacketCount; ++i) {
    const uint8_t packet[3] = {static_cast<uint8_t>(i >> 14 & 0x7F),
                               static_cast<uint8_t>(i >> 7 & 0x7F), static_cast<uint8_t>(i & 0x7F)};
    const auto sent = Clock::now();
    comm.Write(packet, 3);
    const auto deadline = sent + std::chrono::seconds(1);
    while (lastIndex != i && Clock::now() < deadline) {
      mainThread.WaitForMessages(std::chrono::milliseconds(100));
      mainThread.ProcessMessages();
    }
    if (lastIndex != i) {
      ++lost;
      continue;
    }
    roundTripsNs.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count());
  }

  // Idle: the link stays open with nothing on the line.
  const long readsBefore = reads.load();
  std::this_thread::sleep_for(IdlePeriod);
  const long idleReads = reads.load() - readsBefore;
  comm.ComClose();

  const long long p50 = Percentile(roundTripsNs, 0.50) / 1000;
  const long long p99 = Percentile(roundTripsNs, 0.99) / 1000;
  const int split = blocks - intact;
  std::printf("packets %d, echoed whole %d, lost %d, blocks %d\n", PacketCount, intact, lost,
              blocks);
  std::printf("round trip write -> echo -> handler: p50 %lld us, p99 %lld us\n", p50, p99);
  std::printf("idle link: %ld reads in %lld s\n", idleReads,
              static_cast<long long>(IdlePeriod.count()));
  std::printf(
      "link_latency_win32 rtt_p50_us=%lld rtt_p99_us=%lld split_packets=%d "
      "idle_reads_per_s=%.2f\n",
      p50, p99, split, static_cast<double>(idleReads) / static_cast<double>(IdlePeriod.count()));
  return lost == 0 ? 0 : 1;
}
