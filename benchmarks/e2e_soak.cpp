// soak: a running zempc fed what a handheld in use sends, at the most the wire carries (3833
// packets a second), for a long time: absolute pen points, relative moves, clicks, keys, state
// commands and window steps, a settings request every few seconds and a screen request every
// minute. Nothing may be lost, and neither zempc's memory nor the lag may grow.
//
// Lost counts pointer motions that never came (every pen packet and relative move of the mix moves
// the pointer), settings reports that did not come whole and screen answers that came short. The
// lag is that of each motion behind its packet's place in the wire's schedule; its p99 over the
// first minute is set against that over the last.
//
//   soak [--minutes N]      (default 30)
//
// Last line: soak minutes=<n> packets=<n> lost=<n> rss_start_kb=<n> rss_end_kb=<n>
//            lag_p99_start_ms=<n> lag_p99_end_ms=<n>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/e2e_common.h"
#include "protocol/Packets.h"
#include "tests/e2e/support/MotionWatcher.h"
#include "tests/e2e/support/XSession.h"
#include "tests/e2e/support/ZemUnderTest.h"

using namespace e2e;

namespace {

constexpr double PacketsPerSecond = 115000.0 / 10 / 3;
using TSeconds = std::chrono::duration<double>;

// Handheld points visited in turn, each different from the one before.
const TXPoint Handheld[4] = {{10, 10}, {600, 20}, {590, 220}, {30, 200}};

struct TMixPacket {
  TBytes bytes;
  bool moves = false;         // the pointer moves once
  bool asksSettings = false;  // a report of 7 packets comes back
  bool asksScreen = false;    // FF FF FF and the image come back
};

TMixPacket Command(uint8_t code, uint8_t argument) {
  return {Packet(CommandMarker, code, argument)};
}

// One cycle of the mix: 100 packets, about 26 ms on the wire.
std::vector<TMixPacket> Cycle(long cycle) {
  std::vector<TMixPacket> mix;
  for (int i = 0; i < 80; ++i) {
    const TXPoint p = Handheld[i % 4];
    mix.push_back({PenPacket(p.x, p.y), true});
  }
  // Relative moves out and back, away from the screen's edges.
  mix.push_back(Command(cmdRelative, 0));
  for (int i = 0; i < 4; ++i) mix.push_back({Packet(0, 3, 2), true});
  for (int i = 0; i < 4; ++i) mix.push_back({Packet(0, 0xFD, 0xFE), true});
  mix.push_back(Command(cmdRelative, 1));
  mix.push_back(Command(cmdButton, btnLeftClick));
  mix.push_back(Command(cmdKeyboard, 1));
  mix.push_back(Command(cmdKey, 'a' + static_cast<uint8_t>(cycle % 26)));
  mix.push_back(Command(cmdShift, 1));
  mix.push_back(Command(cmdShift, 0));
  mix.push_back(Command(cmdMouseDown, static_cast<uint8_t>(cycle & 1)));
  mix.push_back(Command(cmdMapFn, static_cast<uint8_t>(cycle & 1)));
  mix.push_back(Command(cmdMoveWindow, dirLeft));
  mix.push_back(Command(cmdMoveWindow, dirRight));
  mix.push_back(Command(cmdSizeWindow, dirLeft));
  mix.push_back(Command(cmdSizeWindow, dirRight));
  // Every 200 cycles (about 5 s) the settings; every 2300 cycles (about a minute) the screen.
  if (cycle % 200 == 199) {
    mix.push_back({Packet(CommandMarker, cmdGetSettings, 0), false, true});
  } else {
    mix.push_back(Command(cmdFullScreen, 0));
  }
  if (cycle % 2300 == 1000) {
    mix.push_back({Packet(CommandMarker, cmdScreen, 0xFF), false, false, true});
  } else {
    mix.push_back(Command(cmdSpecialKey, 0xEE));  // an argument no key answers to
  }
  return mix;
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

// What zempc sends back: settings reports and screen answers, counted as they complete.
class TReplyReader {
 public:
  explicit TReplyReader(TPtyPort& port) : port_(port) {}

  void Run(const std::atomic<bool>& stop) {
    size_t imageLeft = 0;
    TBytes packet;
    while (!stop) {
      const TBytes bytes = port_.Read(4096, std::chrono::milliseconds(50));
      for (uint8_t b : bytes) {
        if (imageLeft > 0) {
          if (--imageLeft == 0) ++screens;
          continue;
        }
        packet.push_back(b);
        if (packet.size() < 3) continue;
        if (packet[0] == CommandMarker && packet[1] == 0xFF && packet[2] == 0xFF) {
          imageLeft = ScreenImageSize;
        } else if (++commandPackets % 7 == 0) {
          ++reports;
        }
        packet.clear();
      }
    }
  }

  std::atomic<long> reports{0};
  std::atomic<long> screens{0};
  std::atomic<long> commandPackets{0};

 private:
  TPtyPort& port_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace e2e_bench;
  long minutes = 30;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::max(1L, std::atol(argv[i + 1]));
  }
  if (!TXSession::DisplayOpens()) return NotRun("soak", "no X display (set DISPLAY)");
  std::unique_ptr<TMotionWatcher> watcher;
  try {
    watcher = std::make_unique<TMotionWatcher>();
  } catch (const std::exception& error) {
    return NotRun("soak", error.what());
  }
  try {
    TXSession x;
    TZemUnderTest zem(x);
    const pid_t pid = zem.Process().Pid();
    watcher->DropPending();
    zem.Port().Drain(std::chrono::milliseconds(200));

    const double total = static_cast<double>(minutes) * 60;
    const long count = static_cast<long>(total * PacketsPerSecond);
    std::vector<Clock::time_point> moveDue;  // the due time of each packet that moves the pointer
    moveDue.reserve(static_cast<size_t>(count));
    long settingsAsked = 0, screensAsked = 0;
    std::atomic<long> movesWritten{0};
    std::atomic<bool> writerDone{false};
    std::mutex dueMutex;

    TReplyReader replies(zem.Port());
    std::atomic<bool> stopReading{false};
    std::thread reading([&] { replies.Run(stopReading); });

    const auto start = Clock::now() + std::chrono::milliseconds(20);
    auto due = [&](long index) {
      return start + std::chrono::duration_cast<Clock::duration>(
                         TSeconds(static_cast<double>(index) / PacketsPerSecond));
    };
    long rssStart = -1;
    std::thread writing([&] {
      std::vector<TMixPacket> cycle;
      size_t inCycle = 0;
      long cycles = 0;
      long next = 0;
      while (next < count) {
        std::this_thread::sleep_until(due(next));
        TBytes batch;
        const auto now = Clock::now();
        while (next < count && due(next) <= now && batch.size() < 3 * 64) {
          if (inCycle == cycle.size()) {
            cycle = Cycle(cycles++);
            inCycle = 0;
          }
          const TMixPacket& p = cycle[inCycle++];
          batch.insert(batch.end(), p.bytes.begin(), p.bytes.end());
          if (p.moves) {
            std::lock_guard lock(dueMutex);
            moveDue.push_back(due(next));
          }
          settingsAsked += p.asksSettings;
          screensAsked += p.asksScreen;
          ++next;
        }
        movesWritten = static_cast<long>(moveDue.size());
        zem.Port().Write(batch);
      }
      writerDone = true;
    });

    std::vector<double> lagsStart, lagsEnd;
    long motions = 0;
    const auto firstMinuteEnd = start + std::chrono::seconds(std::min(60L, minutes * 30));
    const auto lastMinuteStart = start + std::chrono::duration_cast<Clock::duration>(
                                             TSeconds(total - std::min(60.0, total / 2)));
    while (true) {
      const auto moved = watcher->NextMotion(std::chrono::seconds(2));
      if (!moved) {
        if (writerDone && motions >= movesWritten) break;
        if (writerDone) break;
        continue;
      }
      Clock::time_point dueAt;
      {
        std::lock_guard lock(dueMutex);
        if (motions >= static_cast<long>(moveDue.size())) continue;  // not one of ours
        dueAt = moveDue[static_cast<size_t>(motions)];
      }
      ++motions;
      const double lagMs = TSeconds(*moved - dueAt).count() * 1000;
      if (dueAt < firstMinuteEnd) lagsStart.push_back(lagMs);
      if (dueAt >= lastMinuteStart) lagsEnd.push_back(lagMs);
      if (rssStart < 0 && *moved > start + std::chrono::seconds(5)) rssStart = RssKb(pid);
    }
    writing.join();
    const long rssEnd = RssKb(pid);
    // The last answers may still be on their way: wait for them up to 20 s.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while ((replies.reports < settingsAsked || replies.screens < screensAsked) &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stopReading = true;
    reading.join();

    const long lostMoves = std::max(0L, static_cast<long>(moveDue.size()) - motions);
    const long lostReports = std::max(0L, settingsAsked - replies.reports.load());
    const long lostScreens = std::max(0L, screensAsked - replies.screens.load());
    const long lost = lostMoves + lostReports + lostScreens;
    const double p99Start = Percentile(lagsStart, 99);
    const double p99End = Percentile(lagsEnd, 99);

    std::printf("%ld packets in %ld min at %.1f a second into zempc\n", count, minutes,
                PacketsPerSecond);
    std::printf("pointer motions %ld of %zu; settings reports %ld of %ld; screens %ld of %ld\n",
                motions, moveDue.size(), replies.reports.load(), settingsAsked,
                replies.screens.load(), screensAsked);
    std::printf("lag p50/p99 first minute %.2f / %.2f ms, last minute %.2f / %.2f ms\n",
                Percentile(lagsStart, 50), p99Start, Percentile(lagsEnd, 50), p99End);
    std::printf("zempc resident memory: %ld kB after 5 s, %ld kB at the end\n", rssStart, rssEnd);
    std::printf(
        "soak minutes=%ld packets=%ld lost=%ld rss_start_kb=%ld rss_end_kb=%ld "
        "lag_p99_start_ms=%.0f lag_p99_end_ms=%.0f\n",
        minutes, count, lost, rssStart, rssEnd, p99Start, p99End);
    return lost == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::printf("soak: failed: %s\n", error.what());
    return 1;
  }
}
