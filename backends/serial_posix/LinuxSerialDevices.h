#pragma once

#include <string>
#include <vector>

#include "platform/MainThread.h"
#include "platform/SerialDevices.h"

// The serial devices of a Linux machine: the tty devices with hardware behind them, from udev and
// sysfs, named by their /dev/serial/by-id link where udev made one. Serial ports of the kernel with
// no UART behind them are left out.
//
// Each watch is a thread that sleeps in poll on inotify (the folders around the device nodes) and,
// for the device list, udev's events; it wakes only when something changed there and hands its
// notice to the main thread.
class TLinuxSerialDevices : public ISerialDevices {
 public:
  explicit TLinuxSerialDevices(IMainThread& mainThread);

  std::vector<TSerialDeviceInfo> List() override;
  std::unique_ptr<IWatch> WatchDevices(std::function<void()> onChange) override;
  std::unique_ptr<IWatch> WatchPath(const std::string& path,
                                    std::function<void()> onPresent) override;

  // WatchPath tells only of changes after it started.
  //
  // The folders a watch of path looks at: the nearest existing folder of path, and of the target
  // when path is a symbolic link (a by-id name, or a link a user made).
  static std::vector<std::string> FoldersAround(const std::string& path);

  // Times the watch threads have woken, for the benchmarks and tests: it shows that a watch sleeps.
  static unsigned long WakeUps();

 private:
  IMainThread& mainThread_;
};
