// The serial port against a pseudo-terminal that Wine shows as a COM port: the script links the
// pty of pty_peer.py (which echoes every byte, and hangs up on 0xEE) as the port named by
// ZEM_TEST_COM. Without it the tests are skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends/win32/Win32SerialDevice.h"
#include "backends/win32/Win32SerialDevices.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wine's ntdll exports its version; Windows' does not.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

uint32_t TestPort() {
  const char* port = std::getenv("ZEM_TEST_COM");
  return port != nullptr ? static_cast<uint32_t>(std::atoi(port)) : 0;
}

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestPort() == 0) GTEST_SKIP() << "ZEM_TEST_COM names no test port";
    device_ = TWin32SerialDevice::Open(TWin32SerialPortFactory::FileName(TestPort()));
    ASSERT_NE(device_, nullptr);
    // The link's own settings: PacketSize 3, Timeout 0.
    TCommState state;
    ASSERT_TRUE(device_->GetCommState(state));
    state.BaudRate = 115200;
    state.ByteSize = 8;
    ASSERT_TRUE(device_->SetCommState(state));
    TCommTimeouts timeouts;
    ASSERT_TRUE(device_->GetCommTimeouts(timeouts));
    timeouts.ReadIntervalTimeout = 1;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = 0;
    ASSERT_TRUE(device_->SetCommTimeouts(timeouts));
    ASSERT_TRUE(device_->SetupComm(76800, 76800));
  }

  // Reads until count bytes have come or the deadline passes.
  std::string ReadAtLeast(uint32_t count, std::chrono::milliseconds limit) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    uint8_t buffer[64];
    while (got.size() < count && Clock::now() < deadline) {
      const TIoResult r = device_->Read(buffer, sizeof buffer);
      if (!r.ok) break;
      got.append(reinterpret_cast<char*>(buffer), r.count);
      if (std::getenv("ZEM_TEST_TRACE"))
        fprintf(stderr, "read %u total %zu\n", r.count, got.size());
    }
    return got;
  }

  std::unique_ptr<TWin32SerialDevice> device_;
};

TEST(SerialPortFactoryTest, MissingPortOpensNothingAndNamesFromTenOnUseTheDeviceNamespace) {
  TWin32SerialPortFactory ports;
  EXPECT_EQ(ports.Open(7), nullptr);
  uint32_t error = 0;
  EXPECT_EQ(TWin32SerialDevice::Open("COM7", &error), nullptr);
  EXPECT_EQ(error, 2u);  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(TWin32SerialPortFactory::FileName(2), "COM2");
  EXPECT_EQ(TWin32SerialPortFactory::FileName(12), "\\\\.\\COM12");
  EXPECT_EQ(TWin32SerialPortFactory::FileNameOf("COM10"), "\\\\.\\COM10");
  EXPECT_EQ(TWin32SerialPortFactory::FileNameOf("\\\\.\\COM10"), "\\\\.\\COM10");
  EXPECT_EQ(TWin32SerialPortFactory::FileNameOf("COM9"), "COM9");
  EXPECT_EQ(ports.DeviceName(12), "COM12");
}

TEST(SerialPortFactoryTest, AMissingPortSaysMissingAndAPortMappedElsewhereOpensThatDevice) {
  TWin32SerialPortFactory ports;
  TOpenFailure failure;
  EXPECT_EQ(ports.TryOpen(7, failure), nullptr);
  EXPECT_EQ(failure.reason, TOpenFailure::TReason::Missing);

  // COM1 stands for COM7 (missing), COM2 for the test port, COM3 for nothing at all.
  ports.SetDeviceMapping([](uint32_t port) -> std::string {
    if (port == 1) return "COM7";
    if (port == 3) throw std::runtime_error("no such port");
    const char* test = std::getenv("ZEM_TEST_COM");
    return "COM" + std::string(test != nullptr ? test : "78");
  });
  EXPECT_EQ(ports.DeviceName(1), "COM7");
  EXPECT_EQ(ports.TryOpen(1, failure), nullptr);
  EXPECT_EQ(failure.reason, TOpenFailure::TReason::Missing);
  EXPECT_EQ(ports.DeviceName(3), "");
  EXPECT_EQ(ports.TryOpen(3, failure), nullptr);
  EXPECT_EQ(failure.reason, TOpenFailure::TReason::Missing);
  if (TestPort() == 0) return;
  auto device = ports.TryOpen(2, failure);
  EXPECT_NE(device, nullptr);
  EXPECT_EQ(failure.reason, TOpenFailure::TReason::None);
}

TEST(SerialPortFactoryTest, OpenErrorsGiveTheirReason) {
  using TReason = TOpenFailure::TReason;
  const std::vector<std::pair<uint32_t, TReason>> cases = {
      {ERROR_FILE_NOT_FOUND, TReason::Missing}, {ERROR_PATH_NOT_FOUND, TReason::Missing},
      {ERROR_ACCESS_DENIED, TReason::Busy},     {ERROR_SHARING_VIOLATION, TReason::Busy},
      {ERROR_GEN_FAILURE, TReason::Other},      {ERROR_SUCCESS, TReason::None}};
  for (const auto& [error, reason] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(Win32OpenFailure(error).reason, reason);
  }
  // Any other code in the system's words, with its number, and no full stop of its own.
  const TOpenFailure other = Win32OpenFailure(ERROR_GEN_FAILURE);
  EXPECT_NE(other.detail.find("(31)"), std::string::npos) << other.detail;
  EXPECT_GT(other.detail.size(), 5u) << other.detail;
  EXPECT_NE(other.detail.back(), '.');
}

TEST(SerialPortFactoryTest, ErrorsOfADeviceThatWentAwayAreTold) {
  for (uint32_t error :
       {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE, ERROR_DEVICE_NOT_CONNECTED,
        ERROR_OPERATION_ABORTED, ERROR_BROKEN_PIPE, ERROR_NOT_READY}) {
    EXPECT_TRUE(Win32DeviceGone(error)) << error;
  }
  for (uint32_t error : {ERROR_TIMEOUT, ERROR_INVALID_PARAMETER, ERROR_IO_PENDING}) {
    EXPECT_FALSE(Win32DeviceGone(error)) << error;
  }
}

TEST_F(SerialDeviceTest, APortHeldOpenIsBusy) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not keep a COM port exclusive";
  TWin32SerialPortFactory ports;
  TOpenFailure failure;
  EXPECT_EQ(ports.TryOpen(TestPort(), failure), nullptr);
  EXPECT_EQ(failure.reason, TOpenFailure::TReason::Busy);
}

TEST_F(SerialDeviceTest, OpenIsExclusive) {
  // Measured: Wine 8 ignores the share mode of a COM port; a second open succeeds there.
  if (UnderWine()) GTEST_SKIP() << "Wine does not keep a COM port exclusive";
  EXPECT_EQ(TWin32SerialDevice::Open(TWin32SerialPortFactory::FileName(TestPort())), nullptr);
}

TEST_F(SerialDeviceTest, LineSettingsReadBackAndTheOddRateIsAcceptedWhereWineRoundsIt) {
  TCommState state;
  ASSERT_TRUE(device_->GetCommState(state));
  EXPECT_EQ(state.BaudRate, 115200u);
  state.BaudRate = 115000;
  ASSERT_TRUE(device_->SetCommState(state));
  ASSERT_TRUE(device_->GetCommState(state));
  // Windows keeps 115000; Wine accepts it and reads back 38400 (its table has no such rate).
  EXPECT_TRUE(state.BaudRate == 115000u || state.BaudRate == 38400u) << state.BaudRate;
  EXPECT_EQ(state.ByteSize, 8);
  EXPECT_EQ(state.Parity, 0);
  EXPECT_EQ(state.StopBits, 0);
}

TEST_F(SerialDeviceTest, APacketWrittenComesBackWholeInOneRead) {
  const uint8_t packet[3] = {0x81, 0x00, 0x7F};
  const TIoResult written = device_->Write(packet, 3);
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.count, 3u);
  uint8_t buffer[3] = {};
  const TIoResult read = device_->Read(buffer, 3);
  ASSERT_TRUE(read.ok) << read.errorCode;
  ASSERT_EQ(read.count, 3u);
  EXPECT_EQ(buffer[0], 0x81);
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_EQ(buffer[2], 0x7F);
}

TEST_F(SerialDeviceTest, ManyBlocksArriveInOrderWithZeroBytes) {
  // 600 is no multiple of the reads' 64: the last read gets fewer bytes than it asks for and must
  // still end with them.
  std::string sent;
  for (int i = 0; i < 600; ++i) sent.push_back(static_cast<char>(i % 200));
  ASSERT_TRUE(device_->Write(reinterpret_cast<const uint8_t*>(sent.data()), 600).ok);
  EXPECT_EQ(ReadAtLeast(600, std::chrono::seconds(10)), sent);
}

TEST_F(SerialDeviceTest, ALoneByteEndsTheReadAfterTheLinksTimeoutsCountedFromIt) {
  // The link's interval is 1 ms and its total 3 ms for 3 bytes: a byte alone is handed over
  // soon after it came, not held until the packet is full.
  const uint8_t byte = 0x17;
  ASSERT_TRUE(device_->Write(&byte, 1).ok);
  auto reading = std::async(std::launch::async, [this] {
    uint8_t buffer[3] = {};
    const TIoResult r = device_->Read(buffer, 3);
    return std::make_pair(r, buffer[0]);
  });
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto [r, first] = reading.get();
  ASSERT_TRUE(r.ok) << r.errorCode;
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(first, 0x17);
}

TEST_F(SerialDeviceTest, AnIdleReadWaitsUntilTheReadEventWakesIt) {
  auto reading = std::async(std::launch::async, [this] {
    uint8_t buffer[3];
    return device_->Read(buffer, 3);
  });
  // Far beyond every read timeout of the link: the read is still waiting for its first byte.
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  const auto signalled = Clock::now();
  device_->SignalReadEvent();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const TIoResult r = reading.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.count, 0u);
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(1));
  // The event stays signalled: every later read ends at once.
  uint8_t buffer[3];
  EXPECT_EQ(device_->Read(buffer, 3).count, 0u);
}

TEST_F(SerialDeviceTest, APurgeEndsTheReadPendingThenOnly) {
  // The link itself never purges. (PurgeComm under Wine leaves the pending read pending; the
  // device ends it itself.)
  auto reading = std::async(std::launch::async, [this] {
    uint8_t buffer[3];
    return device_->Read(buffer, 3);
  });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  device_->Purge();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(reading.get().ok);
  // The next read works as before.
  const uint8_t byte = 0x42;
  ASSERT_TRUE(device_->Write(&byte, 1).ok);
  EXPECT_EQ(ReadAtLeast(1, std::chrono::seconds(5)), "\x42");
}

TEST_F(SerialDeviceTest, AWriteThatIsToldToStopEndsWithTheAbortCode) {
  // A write that the driver takes at once never asks; one asked to stop ends with 995. Which of
  // the two a pseudo-terminal gives depends on its queue: both are checked for their outcome.
  std::string big(1 << 20, 'x');
  int asked = 0;
  const TIoResult r = device_->Write(reinterpret_cast<const uint8_t*>(big.data()),
                                     static_cast<uint32_t>(big.size()), [&asked] {
                                       ++asked;
                                       return false;
                                     });
  if (asked > 0) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, 995);
    EXPECT_LT(r.count, big.size());
  } else {
    EXPECT_TRUE(r.ok);
  }
}

// What the system tells of the test port; under Wine only opening it finds it.
TEST_F(SerialDeviceTest, TheSystemFindsTheTestPortWhileItIsHeldAndNotAMissingOne) {
  const std::string name = "COM" + std::to_string(TestPort());
  TWin32PortSources sources;
  EXPECT_TRUE(sources.Present(name));
  EXPECT_TRUE(sources.Present("\\\\.\\" + name));
  EXPECT_FALSE(sources.Present("COM77"));
  TWin32SerialDevices devices(sources);
  const std::vector<TSerialDeviceInfo> list = devices.List();
  std::vector<std::string> paths;
  for (const auto& device : list) paths.push_back(device.path);
  EXPECT_THAT(paths, testing::Contains(name));
  if (std::getenv("ZEM_TEST_TRACE")) {
    for (const auto& device : list) {
      fprintf(stderr, "%s kernel=%s product=%s driver=%s\n", device.path.c_str(),
              device.kernelPath.c_str(), device.product.c_str(), device.driver.c_str());
    }
    fprintf(stderr, "pnp=%zu registry=%zu dos=%zu notices=%d\n", sources.PnpPorts().size(),
            sources.RegistryPorts().size(), sources.DosPorts().size(),
            TWin32SerialDevices::SystemSendsDeviceNotices());
  }
}

// Last: the peer hangs up on 0xEE.
TEST_F(SerialDeviceTest, ZZAHangUpEndsTheReadWithAnErrorNotARunOfEmptyReads) {
  const uint8_t hangUp = 0xEE;
  ASSERT_TRUE(device_->Write(&hangUp, 1).ok);
  uint8_t buffer[3];
  int emptyReads = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  TIoResult r;
  while (Clock::now() < deadline) {
    r = device_->Read(buffer, 3);
    if (!r.ok) break;
    if (r.count == 0) ++emptyReads;
  }
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errorCode, 0);
  EXPECT_TRUE(r.deviceGone) << r.errorCode;
  EXPECT_LE(emptyReads, 1);
}

}  // namespace
