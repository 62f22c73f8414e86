/*
 * Tests the reasons TPosixSerialPortFactory::TryOpen gives when a port will not open, and how a
 * hang-up shows on a read. The fixture maps every port number to path_, which is read when TryOpen
 * runs. FailureFor therefore only sets path_ before each attempt. Test files go in a scratch
 * folder named with the process id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backends/serial_posix/PosixSerialDevice.h"
#include "backends/serial_posix/PosixSerialPortFactory.h"
#include "testsupport/PtyPair.h"

namespace {

using TReason = TOpenFailure::TReason;

class OpenFailureTest : public ::testing::Test {
 protected:
  OpenFailureTest() {
    folder_ =
        std::filesystem::temp_directory_path() / ("zem-open-failure-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    ports_.SetDeviceMapping([this](uint32_t) { return path_; });
  }
  ~OpenFailureTest() override { std::filesystem::remove_all(folder_); }

  TOpenFailure FailureFor(const std::string& path) {
    path_ = path;
    TOpenFailure failure;
    auto device = ports_.TryOpen(1, failure);
    EXPECT_EQ(device, nullptr) << path;
    return failure;
  }

  std::filesystem::path folder_;
  std::string path_;
  TPosixSerialPortFactory ports_;
};

TEST_F(OpenFailureTest, TheReasonFollowsWhatIsAtThePath) {
  std::ofstream(folder_ / "file") << "not a port";
  struct Case {
    std::string path;
    TReason reason;
  };
  // An empty mapping and an absent path count as Missing; a regular file and a folder exist but
  // are NotSerial.
  const Case cases[] = {
      {"", TReason::Missing},  // no mapping for the port
      {(folder_ / "absent").string(), TReason::Missing},
      {(folder_ / "file").string(), TReason::NotSerial},
      {folder_.string(), TReason::NotSerial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FailureFor(c.path).reason, c.reason);
  }
}

TEST_F(OpenFailureTest, ABusyDeviceNamesTheProgramThatHoldsIt) {
  TPtyPair pty;
  // Opens are exclusive, so while holder has the pseudo-terminal TryOpen sees Busy, and the holder
  // text names this same process by its pid.
  auto holder = TPosixSerialDevice::Open(pty.SlavePath());
  ASSERT_NE(holder, nullptr);
  const TOpenFailure failure = FailureFor(pty.SlavePath());
  EXPECT_EQ(failure.reason, TReason::Busy);
  EXPECT_NE(failure.holder.find(", pid " + std::to_string(getpid())), std::string::npos)
      << failure.holder;

  // Once it is let go the port opens, and says nothing of a failure.
  holder.reset();
  path_ = pty.SlavePath();
  // Filled with stale values, so the test shows that a successful TryOpen resets reason to None.
  TOpenFailure none{TReason::Other, "", "", "stale"};
  EXPECT_NE(ports_.TryOpen(1, none), nullptr);
  EXPECT_EQ(none.reason, TReason::None);
}

TEST_F(OpenFailureTest, AHangUpIsReportedAsTheDeviceGone) {
  TPtyPair pty;
  auto device = TPosixSerialDevice::Open(pty.SlavePath());
  ASSERT_NE(device, nullptr);
  // Closing the master side hangs up the slave that device holds.
  pty.CloseMaster();
  uint8_t byte = 0;
  const TIoResult result = device->Read(&byte, 1);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.deviceGone);
}

}  // namespace
