// Measures the serial link over a pseudo-terminal pair: the latency from the write of a 3-byte
// packet at the far end to the handler call on the main thread, whether packets arrive split across
// blocks, and how often an idle open link wakes its reader.
//
// The machine's own limit is measured beside it, in alternating rounds on the same pseudo-terminal:
// a bare reader (a thread in ppoll on the device, handing the bytes to the main thread through an
// eventfd, nothing else). The ratios say what the link adds, whatever else the machine is doing.
//
// Last line: link_latency p50_us=<n> p99_us=<n> split_packets=<n> idle_wakeups_per_s=<n>
//            base_p50_us=<n> base_p99_us=<n> ratio_p50=<x> ratio_p99=<x>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends/serial_posix/PosixSerialPortFactory.h"
#include "classlib/MessageQueue.h"
#include "comthread/ComThread.h"
#include "testsupport/PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 20;
constexpr int PacketsPerRound = 500;
constexpr int PacketCount = Rounds * PacketsPerRound;  // for each of the two paths
constexpr auto MaxGap = std::chrono::microseconds(5000);
constexpr auto IdlePeriod = std::chrono::seconds(5);

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The far end of the cable: the master side of a pseudo-terminal.
struct TFarEnd {
  TPtyPair pty;

  void Send(const uint8_t* bytes, size_t count) {
    pty.Send(std::string(reinterpret_cast<const char*>(bytes), count));
  }
};

// Voluntary context switches of every thread of this process but the main one: how often the
// reader went to sleep and was woken again.
long long BackgroundWakeups() {
  long long total = 0;
  const std::string mainTid = std::to_string(getpid());
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (task.path().filename() == mainTid) continue;
    std::ifstream status(task.path() / "status");
    std::string key;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:") {
        long long value = 0;
        status >> value;
        total += value;
      }
    }
  }
  return total;
}

// The bare reader: a thread in ppoll on the device that hands what it reads to the main thread
// through an eventfd.
class TBareReader {
 public:
  explicit TBareReader(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    if (fd_ < 0 || tcgetattr(fd_, &raw) != 0) throw std::runtime_error("cannot open " + path);
    cfmakeraw(&raw);
    tcsetattr(fd_, TCSANOW, &raw);
    ready_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
  }
  ~TBareReader() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_, &one, sizeof one);
    thread_.join();
    close(fd_);
    close(ready_);
    close(stop_);
  }

  // Waits up to limit for bytes on the main thread and takes them.
  std::string Take(std::chrono::milliseconds limit) {
    pollfd in{ready_, POLLIN, 0};
    const timespec timeout{0, static_cast<long>(limit.count()) * 1000000L};
    if (ppoll(&in, 1, &timeout, nullptr) <= 0) return {};
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = read(ready_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(bytes_, {});
  }

 private:
  void Run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (ppoll(fds, 2, nullptr, nullptr) < 0) continue;
      if (fds[1].revents) return;
      char chunk[256];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) continue;
      {
        std::lock_guard lock(mutex_);
        bytes_.append(chunk, static_cast<size_t>(n));
      }
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t w = write(ready_, &one, sizeof one);
    }
  }

  int fd_ = -1;
  int ready_ = -1;
  int stop_ = -1;
  std::mutex mutex_;
  std::string bytes_;
  std::thread thread_;
};

int64_t Percentile(std::vector<int64_t> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int main() {
  TFarEnd farEnd;

  TMessageQueue mainThread;
  TPosixSerialPortFactory ports;
  ports.SetDeviceMapping([&](uint32_t port) { return port == 1 ? farEnd.pty.SlavePath() : ""; });
  TComThread comm(nullptr, mainThread, ports);
  comm.SetBaud(115000);
  comm.SetPacketSize(3);
  comm.SetTimeout(0);
  comm.SetPort(1);

  std::vector<std::atomic<int64_t>> sentAt(2 * PacketCount);
  std::vector<int64_t> latenciesNs;
  std::vector<int64_t> baseLatenciesNs;
  latenciesNs.reserve(PacketCount);
  baseLatenciesNs.reserve(PacketCount);
  int intact = 0;
  int blocks = 0;
  comm.OnPacketReceived = [&](TComport*, AnsiString& buffer) {
    const int64_t now = NowNs();
    ++blocks;
    if (buffer.size() != 3) return;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(buffer[i]); };
    const int index = byte(0) << 16 | byte(1) << 8 | byte(2);
    if (index >= 2 * PacketCount) return;
    ++intact;
    latenciesNs.push_back(now - sentAt[index].load(std::memory_order_acquire));
  };

  // The far end sends packets [first, first + PacketsPerRound) with random gaps.
  std::mt19937 random(12345);
  std::atomic<bool> allSent{false};
  auto startWriter = [&](int first) {
    allSent = false;
    return std::thread([&, first, seed = random()] {
      std::mt19937 gaps(seed);
      std::uniform_int_distribution<int> gapUs(0, static_cast<int>(MaxGap.count()));
      for (int i = first; i < first + PacketsPerRound; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(gaps)));
        const uint8_t packet[3] = {static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                                   static_cast<uint8_t>(i)};
        sentAt[i].store(NowNs(), std::memory_order_release);
        farEnd.Send(packet, 3);
      }
      allSent = true;
    });
  };

  for (int round = 0; round < Rounds; ++round) {
    // ZEM's path. The main thread runs the deliveries until every packet of the round is in, or
    // the line has stayed quiet for a while after the last write.
    comm.ComInit();
    if (!comm.PortOpen()) {
      std::fprintf(stderr, "link not open: %s\n", comm.ErrorText().c_str());
      return 1;
    }
    const int target = intact + PacketsPerRound;
    std::thread writer = startWriter(2 * round * PacketsPerRound);
    auto lastProgress = Clock::now();
    int seenBlocks = blocks;
    while (intact < target && Clock::now() - lastProgress < std::chrono::seconds(2)) {
      mainThread.WaitForMessages(std::chrono::milliseconds(100));
      mainThread.ProcessMessages();
      if (blocks != seenBlocks || !allSent) {
        seenBlocks = blocks;
        lastProgress = Clock::now();
      }
    }
    writer.join();
    comm.ComClose();

    // The bare reader on the same device, for as many packets.
    TBareReader bare(farEnd.pty.SlavePath());
    const size_t baseTarget = baseLatenciesNs.size() + PacketsPerRound;
    writer = startWriter((2 * round + 1) * PacketsPerRound);
    std::string pending;
    lastProgress = Clock::now();
    while (baseLatenciesNs.size() < baseTarget &&
           Clock::now() - lastProgress < std::chrono::seconds(2)) {
      const std::string bytes = bare.Take(std::chrono::milliseconds(100));
      const int64_t now = NowNs();
      if (!bytes.empty() || !allSent) lastProgress = Clock::now();
      pending += bytes;
      size_t at = 0;
      for (; at + 3 <= pending.size(); at += 3) {
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(pending[at + i]); };
        const int index = byte(0) << 16 | byte(1) << 8 | byte(2);
        if (index < 2 * PacketCount)
          baseLatenciesNs.push_back(now - sentAt[index].load(std::memory_order_acquire));
      }
      pending.erase(0, at);
    }
    writer.join();
  }
  comm.ComInit();

  // Idle: the link stays open with nothing on the line.
  const long long wakeupsBefore = BackgroundWakeups();
  std::this_thread::sleep_for(IdlePeriod);
  const long long wakeupsAfter = BackgroundWakeups();
  const double idleWakeupsPerS = static_cast<double>(wakeupsAfter - wakeupsBefore) /
                                 std::chrono::duration<double>(IdlePeriod).count();

  comm.ComClose();
  farEnd.pty.CloseMaster();

  const int64_t p50Us = Percentile(latenciesNs, 0.50) / 1000;
  const int64_t p99Us = Percentile(latenciesNs, 0.99) / 1000;
  const int64_t maxUs =
      latenciesNs.empty() ? -1 : *std::max_element(latenciesNs.begin(), latenciesNs.end()) / 1000;
  const int split = PacketCount - intact;
  const int64_t baseP50Us = Percentile(baseLatenciesNs, 0.50) / 1000;
  const int64_t baseP99Us = Percentile(baseLatenciesNs, 0.99) / 1000;
  const auto ratio = [](int64_t ns, int64_t baseNs) {
    return baseNs > 0 ? static_cast<double>(ns) / static_cast<double>(baseNs) : -1.0;
  };
  std::printf("packets sent %d, blocks delivered %d, intact %d\n", PacketCount, blocks, intact);
  std::printf("latency write -> handler: p50 %lld us, p99 %lld us, max %lld us\n",
              static_cast<long long>(p50Us), static_cast<long long>(p99Us),
              static_cast<long long>(maxUs));
  std::printf("bare reader: %zu packets, p50 %lld us, p99 %lld us\n", baseLatenciesNs.size(),
              static_cast<long long>(baseP50Us), static_cast<long long>(baseP99Us));
  std::printf("idle reader: %lld wake-ups in %lld s\n", wakeupsAfter - wakeupsBefore,
              static_cast<long long>(IdlePeriod.count()));
  std::printf(
      "link_latency p50_us=%lld p99_us=%lld split_packets=%d idle_wakeups_per_s=%.2f "
      "base_p50_us=%lld base_p99_us=%lld ratio_p50=%.2f ratio_p99=%.2f\n",
      static_cast<long long>(p50Us), static_cast<long long>(p99Us), split, idleWakeupsPerS,
      static_cast<long long>(baseP50Us), static_cast<long long>(baseP99Us),
      ratio(Percentile(latenciesNs, 0.50), Percentile(baseLatenciesNs, 0.50)),
      ratio(Percentile(latenciesNs, 0.99), Percentile(baseLatenciesNs, 0.99)));
  return 0;
}
