/*
 * Maps a port number to a device path through a mapping the owner sets, then opens that path as a
 * TPosixSerialDevice. Open gives back null without a reason. TryOpen also fills a TOpenFailure:
 * Missing when there is no path, otherwise what ExplainOpenFailure makes of the errno left by
 * TPosixSerialDevice::Open.
 */
#include "backends/serial_posix/PosixSerialPortFactory.h"

#include <exception>
#include <utility>

#include "backends/serial_posix/OpenFailure.h"
#include "backends/serial_posix/PosixSerialDevice.h"

void TPosixSerialPortFactory::SetDeviceMapping(TDeviceMapping mapping) {
  mapping_ = std::move(mapping);
}

std::string TPosixSerialPortFactory::DeviceName(uint32_t port) {
  if (!mapping_) return "";
  // The mapping comes from outside (a settings file): a failure means that the port is unknown.
  try {
    return mapping_(port);
  } catch (const std::exception&) {
    return "";
  }
}

std::unique_ptr<ISerialDevice> TPosixSerialPortFactory::Open(uint32_t port) {
  const std::string path = DeviceName(port);
  if (path.empty()) return nullptr;
  return TPosixSerialDevice::Open(path);
}

std::unique_ptr<ISerialDevice> TPosixSerialPortFactory::TryOpen(uint32_t port,
                                                                TOpenFailure& failure) {
  // Cleared first, so a successful open leaves no reason behind from an earlier call.
  failure = {};
  const std::string path = DeviceName(port);
  if (path.empty()) {
    failure.reason = TOpenFailure::TReason::Missing;
    return nullptr;
  }
  int error = 0;
  auto device = TPosixSerialDevice::Open(path, &error);
  if (!device) failure = ExplainOpenFailure(path, error);
  return device;
}
