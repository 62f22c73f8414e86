// The list of COM ports and its watches: the merging of what Windows tells against made-up answers,
// the watch window's notices (the system's, sent to it, and its own once-a-second look). What the
// system itself gives for the test port is in SerialDeviceTest.cpp, next to the port's other tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "backends/win32/SerialPortList.h"
#include "backends/win32/Win32SerialDevices.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"
// After <windows.h>, which it needs.
#include <dbt.h>

namespace {

using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

// Dispatches this thread's messages until condition holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return true;
}

class TFakeSources : public IWin32PortSources {
 public:
  std::vector<TPnpPort> pnp;
  std::vector<TRegistryPort> registry;
  std::vector<TDosPort> dos;
  std::set<std::string> present;
  int presentCalls = 0;

  std::vector<TPnpPort> PnpPorts() override { return pnp; }
  std::vector<TRegistryPort> RegistryPorts() override { return registry; }
  std::vector<TDosPort> DosPorts() override { return dos; }
  bool Present(const std::string& name) override {
    ++presentCalls;
    return present.count(name) != 0;
  }
};

// A port that only its name and the kernel's name describe.
TSerialDeviceInfo NamedOnly(const std::string& path, const std::string& kernelPath) {
  TSerialDeviceInfo info;
  info.path = path;
  info.kernelPath = kernelPath;
  return info;
}

std::vector<std::string> Paths(const std::vector<TSerialDeviceInfo>& list) {
  std::vector<std::string> paths;
  for (const auto& device : list) paths.push_back(device.path);
  return paths;
}

TEST(DeviceIdTest, VendorProductAndSerialNumberComeFromTheIdWhereItHasThem) {
  struct TCase {
    std::string id;
    TUsbIdentity expected;
  };
  const std::vector<TCase> cases = {
      {"USB\\VID_0403&PID_6001\\A50285BI", {"0403", "6001", "A50285BI"}},
      {"usb\\vid_067b&pid_2303\\5&1a2b3c4d&0&2", {"067B", "2303", ""}},  // made up by Windows
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", {"0403", "6001", "A50285BI"}},
      {"USB\\VID_2341&PID_0043&MI_00\\7523XYZ", {"2341", "0043", ""}},  // an interface of it
      {"USB\\VID_0403&PID_6001&REV_0600", {"0403", "6001", ""}},        // a hardware ID
      {"ACPI\\PNP0501\\1", {"", "", ""}},
      {"USB\\VID_04X3&PID_6001\\A1", {"", "", ""}},
      {"", {"", "", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id);
    const TUsbIdentity got = ParseDeviceId(c.id);
    EXPECT_EQ(got.vendorId, c.expected.vendorId);
    EXPECT_EQ(got.productId, c.expected.productId);
    EXPECT_EQ(got.serialNumber, c.expected.serialNumber);
  }
}

TEST(DeviceIdTest, OnlyComFollowedByANumberFromOneTo256IsAPort) {
  const std::vector<std::pair<std::string, unsigned>> cases = {
      {"COM1", 1},  {"com12", 12}, {"COM256", 256}, {"COM257", 0}, {"COM0", 0},
      {"COM01", 0}, {"LPT1", 0},   {"COM", 0},      {"COM3x", 0},  {"\\\\.\\COM3", 0}};
  for (const auto& [name, number] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ComPortNumber(name), number);
  }
}

TEST(DeviceListTest, PlugAndPlayDescribesItsPortsAndTheOtherSourcesAddOnlyWhatItLacks) {
  const std::vector<TPnpPort> pnp = {
      {"COM3", "USB Serial Port (COM3)", "FTDI", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
       "FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS"},
      {"COM4", "USB-SERIAL CH340 (COM4)", "", "USB\\VID_1A86&PID_7523\\5&2B1C&0&1",
       "USB\\VID_1A86&PID_7523&REV_0254", "CH341SER_A64"},
  };
  const std::vector<TRegistryPort> registry = {{"\\Device\\VCP0", "COM3"},
                                               {"\\Device\\Serial0", "COM1"}};
  const std::vector<TDosPort> dos = {
      {"COM1", "\\Device\\Serial0"}, {"COM10", "\\Device\\com0com10"}, {"LPT1", "x"}};
  const std::vector<TSerialDeviceInfo> list = MergeSerialPorts(pnp, registry, dos);
  ASSERT_THAT(Paths(list), ElementsAre("COM1", "COM3", "COM4", "COM10"));
  EXPECT_EQ(list[0], NamedOnly("COM1", "\\Device\\Serial0"));
  EXPECT_EQ(list[1],
            (TSerialDeviceInfo{"COM3", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "FTDI",
                               "USB Serial Port (COM3)", "0403", "6001", "A50285BI", "FTDIBUS"}));
  // Without a manufacturer the vendor is its ID.
  EXPECT_EQ(list[2],
            (TSerialDeviceInfo{"COM4", "USB\\VID_1A86&PID_7523\\5&2B1C&0&1", "1A86",
                               "USB-SERIAL CH340 (COM4)", "1A86", "7523", "", "CH341SER_A64"}));
  EXPECT_EQ(list[3], NamedOnly("COM10", "\\Device\\com0com10"));
}

TEST(DeviceListTest, WithoutPlugAndPlayPortsTheNumberedPortsThatAreThereAreListedToo) {
  TFakeSources sources;
  sources.registry = {{"\\Device\\Serial0", "COM1"}};
  sources.present = {"COM2", "COM1", "COM200"};
  TWin32SerialDevices devices(sources, false);
  EXPECT_THAT(Paths(devices.List()), ElementsAre("COM1", "COM2", "COM200"));

  // Where Plug and Play knows ports, nothing is opened to look for others.
  sources.pnp = {{"COM5", "Communications Port (COM5)", "", "ACPI\\PNP0501\\1", "", "Serial"}};
  sources.presentCalls = 0;
  EXPECT_THAT(Paths(devices.List()), ElementsAre("COM1", "COM5"));
  EXPECT_EQ(sources.presentCalls, 0);
}

// The system's notices, as Windows sends them to the watch window.
TEST(DeviceWatchTest, TheSystemsNoticesTellTheListsWatchAndThePathsWatchOnlyWhileThePortIsThere) {
  TFakeSources sources;
  TWin32SerialDevices devices(sources, false);
  int listChanges = 0;
  int present = 0;
  auto listWatch = devices.WatchDevices([&] { ++listChanges; });
  auto pathWatch = devices.WatchPath("COM3", [&] { ++present; });
  const auto notice = [&](ISerialDevices::IWatch& watch, WPARAM kind) {
    SendMessageW(static_cast<HWND>(TWin32SerialDevices::WatchWindow(watch)), WM_DEVICECHANGE, kind,
                 0);
  };
  notice(*listWatch, DBT_DEVICEARRIVAL);
  notice(*pathWatch, DBT_DEVICEARRIVAL);  // another port came
  EXPECT_EQ(listChanges, 1);
  EXPECT_EQ(present, 0);

  sources.present = {"COM3"};
  notice(*pathWatch, DBT_DEVICEARRIVAL);
  notice(*pathWatch, DBT_DEVICEQUERYREMOVE);  // no arrival nor removal
  EXPECT_EQ(present, 1);
  notice(*listWatch, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(listChanges, 2);

  // A notice that ends its own watch (the port reopened) is its last.
  pathWatch = devices.WatchPath("COM3", [&] {
    ++present;
    pathWatch.reset();
  });
  notice(*pathWatch, DBT_DEVICEARRIVAL);
  EXPECT_EQ(pathWatch, nullptr);
  EXPECT_EQ(present, 2);
}

// Wine sends no notices for its ports: the watch looks once a second and tells only of a change.
TEST(DeviceWatchTest, LookingEverySecondTellsOfAChangeOnceAndOfNoChangeNever) {
  TFakeSources sources;
  sources.registry = {{"\\Device\\Serial0", "COM1"}};
  TWin32SerialDevices devices(sources, true);
  int listChanges = 0;
  int present = 0;
  auto listWatch = devices.WatchDevices([&] { ++listChanges; });
  auto pathWatch = devices.WatchPath("COM4", [&] { ++present; });

  // Two looks of each watch with nothing changed.
  unsigned long looks = TWin32SerialDevices::Looks();
  ASSERT_TRUE(PumpUntil([&] { return TWin32SerialDevices::Looks() >= looks + 4; }));
  EXPECT_EQ(listChanges, 0);
  EXPECT_EQ(present, 0);

  sources.present = {"COM4"};
  sources.registry.push_back({"\\Device\\Serial3", "COM4"});
  ASSERT_TRUE(PumpUntil([&] { return listChanges == 1 && present == 1; }));
  looks = TWin32SerialDevices::Looks();
  ASSERT_TRUE(PumpUntil([&] { return TWin32SerialDevices::Looks() >= looks + 4; }));
  EXPECT_EQ(listChanges, 1);
  EXPECT_EQ(present, 1);

  // Gone and back: told again.
  sources.present.clear();
  looks = TWin32SerialDevices::Looks();
  ASSERT_TRUE(PumpUntil([&] { return TWin32SerialDevices::Looks() >= looks + 2; }));
  sources.present = {"COM4"};
  ASSERT_TRUE(PumpUntil([&] { return present == 2; }));
}

}  // namespace
