// e2e_latency: how long a pen packet takes from the handheld's line to the X pointer. zempc runs on
// the current display with a pseudo-terminal as its port; each packet's motion is seen as an
// XInput 2 raw motion event, and the time runs from the write of the packet's last byte to the
// arrival of that event. Packets go one at a time, 1 ms apart, alternating between two points.
//
// The machine's own limit is measured beside it: a bare XTest client (this process) makes the same
// moves, in rounds that alternate with zempc's, so that both see the same load; the ratios say what
// the line and zempc add.
//
// Last line: e2e_latency backend=x11 p50_us=<n> p99_us=<n> lost=<n> base_p50_us=<n> base_p99_us=<n>
//            ratio_p50=<x> ratio_p99=<x>
//
// ZEM_BENCH_PACKETS sets the number of packets (default 2000).
//
// --backend wayland-wlr, wayland-kde or wayland-portal runs zempc with that backend on the Wayland
// compositor at WAYLAND_DISPLAY (scripts/bench-wayland.sh starts a headless sway, KWin or mutter
// and runs it there).
// The pointer is then seen by a native Wayland window covering the output (zem-wayland-probe),
// which prints each motion it gets; the time runs to the moment its line is read. zempc maps the
// pen onto the whole output, and both points lie outside its frame. The bare client beside it is
// a virtual pointer (wlroots), KWin's fake input or a remote-desktop session of mutter's own in
// this process.
// Last line: e2e_latency backend=<name> p50_us=<n> p99_us=<n> lost=<n> base_p50_us=<n> ...

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_kde/KdeInputSynth.h"
#include "backends/wayland_portal/MutterSession.h"
#include "backends/wayland_portal/PortalInputSynth.h"
#include "backends/wayland_wlr/WlrInputSynth.h"
#include "benchmarks/e2e_common.h"
#include "tests/e2e/support/ChildProcess.h"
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

// The probe's line for a pointer motion to (x, y).
std::string ProbeMotion(const TXPoint& point) {
  return "motion " + std::to_string(point.x) + ".00 " + std::to_string(point.y) + ".00";
}

// When the probe reports the pointer at the point, if it does within LostAfter.
std::optional<Clock::time_point> ProbeMotionAt(TChildProcess& probe, const TXPoint& point) {
  const std::string wanted = ProbeMotion(point);
  const auto deadline = Clock::now() + LostAfter;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    const std::optional<std::string> line = probe.ReadLine(left);
    if (!line) return std::nullopt;
    if (*line == wanted) return Clock::now();
  }
}

// Moves the pointer to each point in turn, one at a time, 1 ms apart; move(i) makes the i-th move.
void ProbeRound(TChildProcess& probe, const TXPoint (&points)[2], long count,
                const std::function<void(long)>& move, TResult& result) {
  for (long i = 0; i < count; ++i) {
    move(i);
    const auto sent = Clock::now();
    if (const auto moved = ProbeMotionAt(probe, points[i % 2])) {
      result.latenciesUs.push_back(
          std::chrono::duration<double, std::micro>(*moved - sent).count());
    } else {
      ++result.lost;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int RunWayland(const std::string& backend, long count) {
  using namespace e2e_bench;
  if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return NotRun("e2e_latency", "no Wayland compositor (scripts/bench-wayland.sh starts one)");
  }
  if (!TXSession::DisplayOpens())
    return NotRun("e2e_latency", "the compositor's XWayland cannot be opened");
  const bool kwin = backend == "wayland-kde";
  const bool portal = backend == "wayland-portal";
  try {
    TChildOptions probeOptions;
    probeOptions.program = ZEM_WAYLAND_PROBE;
    if (kwin || portal) probeOptions.arguments = {"--fullscreen"};
    probeOptions.pipeOutput = true;
    TChildProcess probe(probeOptions);
    TXSession x;
    const TXPoint screen = x.ScreenSize();
    const auto shown = "shown " + std::to_string(screen.x) + " " + std::to_string(screen.y);
    while (true) {
      const std::optional<std::string> line = probe.ReadLine(std::chrono::seconds(10));
      if (!line) throw std::runtime_error("the probe window did not cover the output");
      if (*line == shown) break;
    }

    // The bare client: this process's own virtual pointer or fake input device.
    TWaylandConnection connection;
    std::unique_ptr<TMutterSession> session;
    std::unique_ptr<IInputSynth> bare;
    if (portal) {
      session = std::make_unique<TMutterSession>();
      session->Start();
      bare = std::make_unique<TPortalInputSynth>(*session, connection);
    } else if (kwin) {
      bare = std::make_unique<TKdeInputSynth>(connection);
    } else {
      bare = std::make_unique<TWlrInputSynth>(connection, std::chrono::milliseconds(0));
    }

    setenv("ZEM_BACKEND", backend.c_str(), 1);
    TZemUnderTest zem([] { return true; });
    // Full screen: the pen's points map onto the output, and these two lie outside the frame.
    const TXPoint handheld[2] = {{20, 20}, {620, 230}};
    TXPoint desktop[2];
    for (int i = 0; i < 2; ++i) {
      desktop[i] = {handheld[i].x * screen.x / 640, handheld[i].y * screen.y / 240};
    }
    zem.Port().Write(Packet(0xFF, 0x06, 0x01));
    auto zemMove = [&](long i) {
      zem.Port().Write(PenPacket(handheld[i % 2].x, handheld[i % 2].y));
    };
    auto bareMove = [&](long i) {
      bare->SetCursorPos(desktop[i % 2].x, desktop[i % 2].y);
      connection.Flush();
    };
    TResult warmUp;
    ProbeRound(probe, desktop, 50, zemMove, warmUp);  // first use of every code path
    TResult result, direct;
    for (long done = 0; done < count; done += RoundSize) {
      ProbeRound(probe, desktop, std::min(RoundSize, count - done), zemMove, result);
      ProbeRound(probe, desktop, std::min(RoundSize, count - done), bareMove, direct);
    }

    const auto& l = result.latenciesUs;
    const auto& d = direct.latenciesUs;
    std::printf(
        "%ld pen packets, one at a time, 1 ms apart, through a pseudo-terminal into zempc "
        "(ZEM_BACKEND=%s)\n",
        count, backend.c_str());
    std::printf(
        "write of the last byte -> the native window's motion line read (us): min %.0f  p50 %.0f  "
        "p90 %.0f  p99 %.0f  max %.0f\n",
        Percentile(l, 0), Percentile(l, 50), Percentile(l, 90), Percentile(l, 99),
        Percentile(l, 100));
    std::printf("a bare %s making the same moves in alternating rounds (us): p50 %.0f  p99 %.0f\n",
                portal ? "mutter remote-desktop session"
                : kwin ? "KWin fake input client"
                       : "virtual pointer client",
                Percentile(d, 50), Percentile(d, 99));
    std::printf("lost (no motion within 1 s): %d; bare client lost: %d\n", result.lost,
                direct.lost);
    const auto ratio = [](double value, double base) { return base > 0 ? value / base : -1.0; };
    std::printf(
        "e2e_latency backend=%s p50_us=%.0f p99_us=%.0f lost=%d base_p50_us=%.0f "
        "base_p99_us=%.0f ratio_p50=%.2f ratio_p99=%.2f\n",
        backend.c_str(), Percentile(l, 50), Percentile(l, 99), result.lost, Percentile(d, 50),
        Percentile(d, 99), ratio(Percentile(l, 50), Percentile(d, 50)),
        ratio(Percentile(l, 99), Percentile(d, 99)));
    return 0;
  } catch (const std::exception& error) {
    std::printf("e2e_latency: failed: %s\n", error.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace e2e_bench;
  const std::string backend = BackendArgument(argc, argv);
  if (backend.empty()) {
    std::fprintf(stderr,
                 "usage: e2e_latency [--backend x11|wayland-wlr|wayland-kde|wayland-portal]\n");
    return 2;
  }
  const long count = EnvNumber("ZEM_BENCH_PACKETS", 2000);
  // Qt's D-Bus, which the remote-desktop session speaks, wants an application object.
  QCoreApplication application(argc, argv);
  if (backend != "x11") return RunWayland(backend, count);
  if (!TXSession::DisplayOpens()) return NotRun("e2e_latency", "no X display (set DISPLAY)");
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
        "e2e_latency backend=x11 p50_us=%.0f p99_us=%.0f lost=%d base_p50_us=%.0f base_p99_us=%.0f "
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
