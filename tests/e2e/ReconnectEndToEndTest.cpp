// zempc and a device that goes away and comes back under the same name: the port is mapped to a
// symbolic link in a temporary folder, as a /dev/serial/by-id name is, and the pseudo-terminal
// behind it is closed and replaced by a new one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/e2e/support/PtyPort.h"
#include "tests/e2e/support/TempFolder.h"
#include "tests/e2e/support/Wait.h"
#include "tests/e2e/support/XSession.h"
#include "tests/e2e/support/ZemUnderTest.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t SettingsReportSize = 21;

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Points link at target in one step, as udev replaces a by-id link.
void PointLink(const fs::path& link, const std::string& target) {
  const fs::path fresh = link.string() + ".new";
  fs::create_symlink(target, fresh);
  fs::rename(fresh, link);
}

// The thread of zempc that waits for the device, by its name; 0 while there is none.
long WatchThread(int pid) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "zem-devwatch") return std::stol(task.path().filename().string());
  }
  return 0;
}

// How often a thread has gone to sleep and woken since it started.
long Wakeups(int pid, long tid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

TBytes AskForSettings(TPtyPort& port, std::chrono::milliseconds limit) {
  port.Write(Packet(0xFF, 0xA0, 0x00));
  return port.Read(SettingsReportSize, limit);
}

TEST(ReconnectEndToEndTest, AnUnpluggedDeviceReleasesItsPressesAndIsReopenedWhenItComesBack) {
  if (!TXSession::DisplayOpens()) GTEST_SKIP() << "no X display can be opened";
  TXSession x;
  TTempFolder folder;
  const fs::path link = folder.Path() / "usb-handheld-if00-port0";
  auto first = std::make_unique<TPtyPort>();
  fs::create_symlink(first->SlavePath(), link);
  TZemUnderTest zem(x, link.string());
  ASSERT_EQ(AskForSettings(*first, 30s).size(), SettingsReportSize) << zem.Log();

  // The handheld holds shift, control and the left button down.
  const unsigned int shift = 1u << 0, control = 1u << 2, button1 = 1u << 8,
                     held = shift | control | button1;
  first->Write(Join({Packet(0xFF, 0x0E, 0x01), Packet(0xFF, 0x0A, 0x01), Packet(0xFF, 0x0B, 0x01),
                     PenPacket(320, 120), Packet(0xFF, 0x02, 0x01)}));
  ASSERT_TRUE(WaitUntil([&] { return (x.PointerState() & held) == held; }))
      << "state " << x.PointerState();

  // Unplugged: the terminal and its node go.
  first.reset();
  EXPECT_TRUE(WaitUntil([&] { return (x.PointerState() & held) == 0; }))
      << "state " << x.PointerState();
  long watcher = 0;
  ASSERT_TRUE(WaitUntil([&] { return (watcher = WatchThread(zem.Process().Pid())) != 0; }))
      << "zempc does not wait for the device\n"
      << zem.Log();
  const long wakeupsAtStart = Wakeups(zem.Process().Pid(), watcher);
  const auto waitStart = Clock::now();

  // Something unrelated changes in the folders watched: a terminal comes and goes.
  { TPtyPort other; }

  // Back, under the same name.
  TPtyPort second;
  const long wakeupsWhileAway = Wakeups(zem.Process().Pid(), watcher) - wakeupsAtStart;
  const auto away = Clock::now() - waitStart;
  const auto back = Clock::now();
  PointLink(link, second.SlavePath());
  const TBytes report = AskForSettings(second, 5s);
  const auto reopen = Clock::now() - back;
  ASSERT_EQ(report.size(), SettingsReportSize) << zem.Log();
  EXPECT_TRUE(WaitUntil([&] { return WatchThread(zem.Process().Pid()) == 0; }))
      << "the wait goes on after the device is back";

  std::printf("reconnect reopen_ms=%.1f watch_wakeups=%ld over_ms=%.1f\n",
              std::chrono::duration<double, std::milli>(reopen).count(), wakeupsWhileAway,
              std::chrono::duration<double, std::milli>(away).count());
  // Sleeping means waking for changes only: the one terminal that came and went, not a timer.
  EXPECT_LE(wakeupsWhileAway, 4);
}

}  // namespace
}  // namespace e2e
