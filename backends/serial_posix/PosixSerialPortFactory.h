#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/SerialDevice.h"

// Opens the port "COM" followed by n as a Linux serial device. Which device a port number stands
// for is a mapping the owner sets (the program maps through the settings file); without one no
// port exists.
class TPosixSerialPortFactory : public ISerialPortFactory {
 public:
  // The device path of a port number; an empty path means that the port does not exist.
  using TDeviceMapping = std::function<std::string(uint32_t port)>;

  void SetDeviceMapping(TDeviceMapping mapping);

  std::unique_ptr<ISerialDevice> Open(uint32_t port) override;
  std::unique_ptr<ISerialDevice> TryOpen(uint32_t port, TOpenFailure& failure) override;
  std::string DeviceName(uint32_t port) override;

 private:
  TDeviceMapping mapping_;
};
