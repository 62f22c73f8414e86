/*
 * Tests how TLinuxSerialDevices picks the folders to watch for a device link, reports a link's
 * terminal coming back, and filters its device list. Each test gets a scratch folder named with
 * the process id, removed by the destructor. Notices travel through mainThread_, so tests pump it
 * with PumpUntil or ProcessMessages before counting them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "backends/serial_posix/DeviceCheck.h"
#include "backends/serial_posix/LinuxSerialDevices.h"
#include "classlib/MessageQueue.h"
#include "testsupport/MainThreadPump.h"
#include "testsupport/PtyPair.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

class LinuxSerialDevicesTest : public ::testing::Test {
 protected:
  LinuxSerialDevicesTest() {
    folder_ = fs::temp_directory_path() / ("zem-devices-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  ~LinuxSerialDevicesTest() override { fs::remove_all(folder_); }

  // Points link at target in one step, as udev replaces a by-id link.
  void PointLink(const fs::path& link, const std::string& target) {
    // fs::create_symlink fails when the name already exists, so the new link is made under a
    // sibling name and then renamed over the old one, with no moment where the link is absent; a
    // leftover .new entry would make the first step throw.
    const fs::path fresh = link.string() + ".new";
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
  }

  fs::path folder_;
  TMessageQueue mainThread_;
  // Declared after mainThread_, so the queue it is given is constructed before it and destroyed
  // after it.
  TLinuxSerialDevices devices_{mainThread_};
};

TEST_F(LinuxSerialDevicesTest, FoldersAround_theLinksFolderAndItsTargetsNearestExistingFolder) {
  fs::create_directories(folder_ / "by-id");
  fs::create_directories(folder_ / "dev");
  // ../dev/ttyUSB0 resolves against by-id, so the expected target folder is folder_/dev, which
  // exists though ttyUSB0 does not; /dev/pts/999 is absent, so its nearest existing folder
  // /dev/pts is expected.
  fs::create_symlink("../dev/ttyUSB0", folder_ / "by-id" / "usb-A1");
  fs::create_symlink("/dev/pts/999", folder_ / "pty");
  EXPECT_THAT(TLinuxSerialDevices::FoldersAround((folder_ / "by-id" / "usb-A1").string()),
              ElementsAre((folder_ / "by-id").string(), (folder_ / "dev").string()));
  EXPECT_THAT(TLinuxSerialDevices::FoldersAround((folder_ / "pty").string()),
              ElementsAre(folder_.string(), "/dev/pts"));
  // A folder that is gone (the last adapter unplugged takes /dev/serial/by-id with it).
  EXPECT_THAT(TLinuxSerialDevices::FoldersAround((folder_ / "gone" / "by-id" / "x").string()),
              ElementsAre(folder_.string()));
}

TEST_F(LinuxSerialDevicesTest, WatchPath_aLinkWhoseTerminalGoesAndComesBack_tellsOnceItIsBack) {
  const fs::path link = folder_ / "handheld";
  auto first = std::make_unique<TPtyPair>();
  const std::string firstPath = first->SlavePath();
  fs::create_symlink(firstPath, link);
  int notices = 0;
  auto watch = devices_.WatchPath(link.string(), [&] { ++notices; });

  const auto wakeUpsBefore = TLinuxSerialDevices::WakeUps();
  first.reset();  // the terminal goes, its node with it
  ASSERT_TRUE(PumpUntil(mainThread_, [&] { return !fs::exists(firstPath); }));

  TPtyPair second;
  const auto back = std::chrono::steady_clock::now();
  PointLink(link, second.SlavePath());
  ASSERT_TRUE(PumpUntil(
      mainThread_, [&] { return notices > 0; }, std::chrono::seconds(1)));
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - back);
  std::printf("watch notice %.2f ms after the link came back; %lu wake-ups in all\n", ms.count(),
              TLinuxSerialDevices::WakeUps() - wakeUpsBefore);

  // A watch that is gone tells nothing more.
  watch.reset();
  // Re-pointing the link twice after the watch is dropped, then draining the queue, must leave the
  // count unchanged.
  const int seen = notices;
  PointLink(link, firstPath);
  PointLink(link, second.SlavePath());
  mainThread_.ProcessMessages();
  EXPECT_EQ(notices, seen);
}

TEST_F(LinuxSerialDevicesTest, List_leavesOutPortsWithNoUartAndTerminalsWithNoDevice) {
  // The checks run for each listed device, so on a machine with no serial devices the test passes
  // without checking anything.
  for (const TSerialDeviceInfo& device : devices_.List()) {
    SCOPED_TRACE(device.kernelPath);
    EXPECT_NE(CheckDevice(1, device.kernelPath).verdict, TPortVerdict::NoUart);
    EXPECT_EQ(device.kernelPath.rfind("/dev/pts/", 0), std::string::npos);
    EXPECT_NE(device.kernelPath, "/dev/tty0");
    EXPECT_FALSE(device.path.empty());
  }
}

}  // namespace
