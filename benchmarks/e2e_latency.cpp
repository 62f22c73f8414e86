// e2e_latency: how long a pen packet takes from the handheld's line to the X pointer. zempc runs on
// the current display with a pseudo-terminal as its port; each packet's motion is seen as an
// XInput 2 raw motion event, and the time runs from the write of the packet's last byte to the
// arrival of that event. Packets go one at a time, 1 ms apart, alternating between two points.
//
// The machine's own limit is measured beside it: a bare XTest client (this process) makes the same
// moves, in rounds that alternate with zempc's, so that both see the same load; the ratios say what
// the line and zempc add.
//
// Last line: e2e_latency p50_us=<n> p99_us=<n> lost=<n> base_p50_us=<n> base_p99_us=<n>
//            ratio_p50=<x> ratio_p99=<x>
//
// ZEM_BENCH_PACKETS sets the number of packets (default 2000).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "benchmarks/e2e_common.h"
#include "tests/e2e/support/MotionWatcher.h"
#include "tests/e2e/support/XSession.h"
#include "tests/e2e/support/ZemUnderTest.h"

using namespace e2e;

namespace {

constexpr auto LostAfter = std::chrono::seconds(1);

struct TResult {
  std::vector<double> latenciesUs;
  int lost = 0;
  TXPoint lastExpected;
};

constexpr long RoundSize = 50;

void Measure(TZemUnderTest& zem, TMotionWatcher& motion, long count, TResult& result) {
  // Two handheld points and where they land in the capture area at the design geometry.
  const TXPoint handheld[2] = {{100, 60}, {540, 180}};
  const TXPoint desktop[2] = {{306, 280}, {746, 400}};
  for (long i = 0; i < count; ++i) {
    const TXPoint point = handheld[i % 2];
    motion.DropPending();
    zem.Port().Write(PenPacket(point.x, point.y));
    const auto written = Clock::now();
    const auto moved = motion.NextMotion(LostAfter);
    if (moved) {
      result.latenciesUs.push_back(
          std::chrono::duration<double, std::micro>(*moved - written).count());
    } else {
      ++result.lost;
    }
    result.lastExpected = desktop[i % 2];
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The bare client: the same motions made directly through XTest from this process.
void DirectMotionUs(TXSession& x, TMotionWatcher& motion, long count,
                    std::vector<double>& latencies) {
  const TXPoint desktop[2] = {{306, 280}, {746, 400}};
  for (long i = 0; i < count; ++i) {
    motion.DropPending();
    x.MovePointer(desktop[i % 2]);
    const auto sent = Clock::now();
    if (const auto moved = motion.NextMotion(LostAfter)) {
      latencies.push_back(std::chrono::duration<double, std::micro>(*moved - sent).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

int main() {
  using namespace e2e_bench;
  if (!TXSession::DisplayOpens()) return NotRun("e2e_latency", "no X display (set DISPLAY)");
  const long count = EnvNumber("ZEM_BENCH_PACKETS", 2000);
  std::unique_ptr<TMotionWatcher> watcher;
  try {
    watcher = std::make_unique<TMotionWatcher>();
  } catch (const std::exception& error) {
    return NotRun("e2e_latency", error.what());
  }
  TMotionWatcher& motion = *watcher;
  try {
    TXSession x;
    TZemUnderTest zem(x);
    TResult warmUp;
    Measure(zem, motion, 50, warmUp);  // first use of every code path
    TResult result;
    std::vector<double> direct;
    bool landed = true;
    for (long done = 0; done < count; done += RoundSize) {
      Measure(zem, motion, std::min(RoundSize, count - done), result);
      landed = landed && x.Pointer() == result.lastExpected;
      DirectMotionUs(x, motion, std::min(RoundSize, count - done), direct);
    }

    const auto& l = result.latenciesUs;
    std::printf(
        "%ld pen packets, one at a time, 1 ms apart, through a pseudo-terminal into zempc\n",
        count);
    std::printf(
        "write of the last byte -> XInput 2 raw motion event (us): min %.0f  p50 %.0f  "
        "p90 %.0f  p99 %.0f  max %.0f\n",
        Percentile(l, 0), Percentile(l, 50), Percentile(l, 90), Percentile(l, 99),
        Percentile(l, 100));
    std::printf(
        "a bare XTest client making the same moves in alternating rounds (us): p50 %.0f  "
        "p99 %.0f\n",
        Percentile(direct, 50), Percentile(direct, 99));
    std::printf("lost (no motion within 1 s): %d; last point of every round %s\n", result.lost,
                landed ? "reached exactly" : "NOT reached");
    const auto ratio = [](double value, double base) { return base > 0 ? value / base : -1.0; };
    std::printf(
        "e2e_latency p50_us=%.0f p99_us=%.0f lost=%d base_p50_us=%.0f base_p99_us=%.0f "
        "ratio_p50=%.2f ratio_p99=%.2f\n",
        Percentile(l, 50), Percentile(l, 99), result.lost, Percentile(direct, 50),
        Percentile(direct, 99), ratio(Percentile(l, 50), Percentile(direct, 50)),
        ratio(Percentile(l, 99), Percentile(direct, 99)));
    return 0;
  } catch (const std::exception& error) {
    std::printf("e2e_latency: failed: %s\n", error.what());
    return 1;
  }
}
