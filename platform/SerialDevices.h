#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One serial device present on the machine, with what the system knows of it. Fields the system
// does not know are empty.
struct TSerialDeviceInfo {
  // The name to remember it by: a stable name where the system has one (on Linux
  // /dev/serial/by-id/..., which survives an unplug), else the kernel's name.
  std::string path;
  // The kernel's name, e.g. /dev/ttyUSB0 (may change after an unplug).
  std::string kernelPath;
  std::string vendor;   // the vendor's name, else its ID, e.g. "FTDI" or "0403"
  std::string product;  // the product's name, else its ID, e.g. "FT232R USB UART" or "6001"
  std::string vendorId;
  std::string productId;
  std::string serialNumber;
  std::string driver;  // e.g. "ftdi_sio", "cdc_acm", "serial8250"

  friend bool operator==(const TSerialDeviceInfo&, const TSerialDeviceInfo&) = default;
};

// The serial devices of the machine, and notice when they come and go. Notices run on the main
// thread while the watch object lives; one that is destroyed calls nothing any more.
class ISerialDevices {
 public:
  virtual ~ISerialDevices() = default;

  // A watch in progress; destroying it ends the watch.
  class IWatch {
   public:
    virtual ~IWatch() = default;
  };

  // The serial devices present now, serial ports with no hardware behind them left out.
  virtual std::vector<TSerialDeviceInfo> List() = 0;

  // Calls onChange whenever serial devices may have come or gone.
  virtual std::unique_ptr<IWatch> WatchDevices(std::function<void()> onChange) = 0;

  // Calls onPresent whenever something changed around path (its folder, or the folder of what it
  // links to) and path names a device. Wakes only on such changes, never to look by itself.
  virtual std::unique_ptr<IWatch> WatchPath(const std::string& path,
                                            std::function<void()> onPresent) = 0;
};

// The device dialog's view of the port table: the devices present and the device each of COM1 to
// COM4 stands for. The dialog lists, the owner decides and saves.
class IPortAssignments {
 public:
  static constexpr uint32_t PortCount = 4;

  virtual ~IPortAssignments() = default;

  // The devices present, as of the last change.
  virtual const std::vector<TSerialDeviceInfo>& Devices() const = 0;
  // The device path port (1 to PortCount) stands for now.
  virtual std::string Assigned(uint32_t port) = 0;
  // The ports (1 to PortCount) that stand for device, in order.
  virtual std::vector<uint32_t> PortsOf(const TSerialDeviceInfo& device) = 0;
  // Makes port stand for device and saves it. Raises Exception when the settings refuse.
  virtual void Assign(uint32_t port, const TSerialDeviceInfo& device) = 0;

  // Set by the dialog: called on the main thread after Devices() changed.
  std::function<void()> OnDevicesChanged;
};
