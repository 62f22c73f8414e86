#pragma once

#include <string>
#include <vector>

#include "platform/SerialDevices.h"

// What Windows tells about its COM ports, from three places that know more or less of them. The
// merging into one list is plain C++, so that it is tested against made-up answers.

// A port that Plug and Play knows (SetupAPI, the Ports class).
struct TPnpPort {
  std::string portName;      // "COM3" (the device's PortName value)
  std::string friendlyName;  // "USB Serial Port (COM3)"
  std::string manufacturer;  // "FTDI"
  std::string instanceId;    // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"
  std::string hardwareId;    // the first hardware ID: "USB\VID_0403&PID_6001&REV_0600"
  std::string service;       // the driver's service: "FTDIBUS", "usbser", "Serial"
};

// A port of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: the kernel's device and the port name.
struct TRegistryPort {
  std::string deviceName;  // "\Device\Serial0"
  std::string portName;    // "COM1"
};

// A port found only by its DOS device name.
struct TDosPort {
  std::string portName;  // "COM5"
  std::string target;    // what QueryDosDevice says, or empty where it says nothing
};

// The vendor, product and serial number in a device ID, as far as it has them.
struct TUsbIdentity {
  std::string vendorId;   // "0403"
  std::string productId;  // "6001"
  std::string serialNumber;
};

// Reads "USB\VID_0403&PID_6001\A50285BI", "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000" and the like.
// An instance part that Windows made up (it holds '&', as "6&2b1c3a&0&1") is no serial number;
// FTDI's bus adds the interface's letter to the serial number, which goes.
TUsbIdentity ParseDeviceId(const std::string& id);

// "COM3" → 3; 0 for anything that is not COM followed by a number from 1 to 256.
unsigned ComPortNumber(const std::string& name);

// One list, ordered by port number: the Plug and Play ports with what they tell, then the ports
// only the registry's map knows, then those only the DOS device names know. Every port once, under
// its name "COMn".
std::vector<TSerialDeviceInfo> MergeSerialPorts(const std::vector<TPnpPort>& pnp,
                                                const std::vector<TRegistryPort>& registry,
                                                const std::vector<TDosPort>& dos);
