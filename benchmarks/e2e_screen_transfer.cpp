// screen_transfer: how long zempc takes to answer a screen request when the line runs at the
// cable's rate. zem-handheld plays the handheld on a pseudo-terminal paced at 115000 baud (10 bits
// a byte); the time runs from the request to the last byte of the answer, and is set against the
// time the 76 803 bytes of the answer need on the wire alone.
//
// The machine's own limit is measured beside it, in alternating rounds into the same paced reader:
// a bare writer that opens the same device when zempc has let it go, takes the request and writes
// the 76 803 bytes in one go.
//
// --backend wayland-wlr, wayland-kde or wayland-portal runs zempc with that backend on the Wayland
// compositor at WAYLAND_DISPLAY (scripts/bench-wayland.sh starts a headless sway, KWin or mutter
// and runs it there).
//
// Last line: screen_transfer backend=<name> seconds=<n> wire_seconds=<n> ratio=<x> base_seconds=<n>
//            ratio_to_base=<x>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/e2e_common.h"
#include "tests/e2e/support/ChildProcess.h"
#include "tests/e2e/support/TempFolder.h"
#include "tests/e2e/support/Wait.h"
#include "tests/e2e/support/XSession.h"
#include "tests/e2e/support/ZemUnderTest.h"

using namespace e2e;

namespace {

constexpr double Baud = 115000;
constexpr double AnswerBytes = 76803;
constexpr double WireSeconds = AnswerBytes * 10 / Baud;  // 6.6785 s
constexpr int Rounds = 3;

// The bare writer: opens the device, waits for the request and writes the whole answer.
void BareAnswer(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("bare writer: cannot open " + device);
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  unsigned char request[3];
  size_t got = 0;
  while (got < sizeof request) {
    const ssize_t n = read(fd, request + got, sizeof request - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  std::vector<unsigned char> answer(static_cast<size_t>(AnswerBytes), 0x11);
  answer[0] = answer[1] = answer[2] = 0xFF;
  size_t done = 0;
  while (done < answer.size()) {
    const ssize_t n = write(fd, answer.data() + done, answer.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  tcdrain(fd);
  close(fd);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Reads the handheld's output until a line starts with one of the prefixes; returns that line.
std::string AwaitLine(TChildProcess& handheld, std::initializer_list<const char*> prefixes,
                      std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const std::optional<std::string> line = handheld.ReadLine(left);
    if (!line) break;
    for (const char* prefix : prefixes) {
      if (StartsWith(*line, prefix)) return *line;
    }
  }
  throw std::runtime_error("zem-handheld did not print \"" + std::string(*prefixes.begin()) +
                           "\". Its errors:\n" + handheld.Log());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace e2e_bench;
  const std::string backend = BackendArgument(argc, argv);
  if (backend.empty()) {
    std::fprintf(stderr,
                 "usage: screen_transfer [--backend x11|wayland-wlr|wayland-kde|wayland-portal]\n");
    return 2;
  }
  const bool wayland = backend != "x11";
  if (wayland && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return NotRun("screen_transfer", "no Wayland compositor (scripts/bench-wayland.sh starts one)");
  }
  if (!TXSession::DisplayOpens()) return NotRun("screen_transfer", "no X display (set DISPLAY)");
  if (wayland) setenv("ZEM_BACKEND", backend.c_str(), 1);
  try {
    TXSession x;
    TTempFolder folder;
    TChildOptions options;
    options.program = ZEM_HANDHELD_PROGRAM;
    options.arguments = {"--baud", "115000", "--png", (folder.Path() / "screen.png").string()};
    options.pipeInput = true;
    options.pipeOutput = true;
    options.logFile = folder.Path() / "zem-handheld.log";
    TChildProcess handheld(options);
    const std::string deviceLine = AwaitLine(handheld, {"device "}, std::chrono::seconds(10));
    const std::string device = deviceLine.substr(7);
    // One screen request answered, from the request to the handheld's report of the last byte.
    auto timedScreen = [&]() {
      const auto asked = Clock::now();
      handheld.WriteInput("screen\nwait-screen 60\n");
      const std::string outcome = AwaitLine(handheld, {"recv screen complete", "recv screen short"},
                                            std::chrono::seconds(90));
      if (!StartsWith(outcome, "recv screen complete")) throw std::runtime_error(outcome);
      return std::chrono::duration<double>(Clock::now() - asked).count();
    };

    std::vector<double> zemSeconds, baseSeconds;
    std::string outcome;
    for (int round = 0; round < Rounds; ++round) {
      {
        // On Wayland the frame is no X window to wait for; the settings report below tells that
        // zempc is up.
        std::unique_ptr<TZemUnderTest> zem =
            wayland ? std::make_unique<TZemUnderTest>(device, [] { return true; })
                    : std::make_unique<TZemUnderTest>(x, device);
        // The link is up once a settings report has come back.
        handheld.WriteInput("get-settings\nwait-settings 30\n");
        AwaitLine(handheld, {"recv settings "}, std::chrono::seconds(40));
        zemSeconds.push_back(timedScreen());
      }
      std::thread bare([&] { BareAnswer(device); });
      baseSeconds.push_back(timedScreen());
      bare.join();
    }
    handheld.CloseInput();
    handheld.Wait(std::chrono::seconds(10));
    outcome = "complete in every round";
    const double seconds = Percentile(zemSeconds, 50);
    const double baseSeconds50 = Percentile(baseSeconds, 50);

    std::printf("screen request over a pseudo-terminal paced at %.0f baud, 10 bits a byte\n", Baud);
    std::printf("answer: %s\n", outcome.c_str());
    std::printf(
        "request -> last byte of the answer, median of %d: %.3f s; the %.0f bytes alone: %.3f s\n",
        Rounds, seconds, AnswerBytes, WireSeconds);
    std::printf("a bare writer of the same bytes into the same reader, median of %d: %.3f s\n",
                Rounds, baseSeconds50);
    // The wire time is given to the millisecond below it, as it is usually quoted: 6.678 s.
    std::printf(
        "screen_transfer backend=%s seconds=%.3f wire_seconds=%.3f ratio=%.4f "
        "base_seconds=%.3f ratio_to_base=%.4f\n",
        backend.c_str(), seconds, std::floor(WireSeconds * 1000) / 1000, seconds / WireSeconds,
        baseSeconds50, seconds / baseSeconds50);
    return 0;
  } catch (const std::exception& error) {
    std::printf("screen_transfer: failed: %s\n", error.what());
    return 1;
  }
}
