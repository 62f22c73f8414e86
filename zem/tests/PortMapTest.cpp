#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/MemorySettingsStore.h"
#include "zem/PortMap.h"

namespace {

TEST(PortMap, APortIsItsEntryInThePortTableOrTheMatchingTtyS) {
  TMemorySettingsStore settings;
  settings.WriteValue({"Software", "ZEM", "Ports"}, "COM2", std::string("/dev/ttyUSB0"));
  settings.WriteValue({"Software", "ZEM", "Ports"}, "COM3", std::string(""));
  settings.WriteValue({"Software", "ZEM", "Ports"}, "COM4", int64_t{7});
  struct TCase {
    uint32_t port;
    std::string device;
  };
  const std::vector<TCase> cases = {{1, "/dev/ttyS0"},    // no entry
                                    {2, "/dev/ttyUSB0"},  // the entry
                                    {3, "/dev/ttyS2"},    // an empty entry
                                    {4, "/dev/ttyS3"},    // not a string
                                    {0, ""}};             // no such port
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(PortDevicePath(settings, c.port), c.device);
  }
}

TEST(PortMap, OnWindowsAPortWithoutAnEntryIsThePortOfItsOwnName) {
  TMemorySettingsStore settings;
  settings.WriteValue({"Software", "ZEM", "Ports"}, "COM1", std::string("COM7"));
  EXPECT_EQ(PortDevicePath(settings, 1, ComPortDefault), "COM7");
  EXPECT_EQ(PortDevicePath(settings, 2, ComPortDefault), "COM2");
  EXPECT_EQ(PortDevicePath(settings, 0, ComPortDefault), "");
}

}  // namespace
