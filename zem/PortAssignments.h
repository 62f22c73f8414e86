#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialDevices.h"
#include "platform/SettingsStore.h"
#include "zem/PortMap.h"

// The port table behind the device dialog: lists the serial devices present, follows them while it
// lives, and saves which device a port stands for in the port map (Software\ZEM\Ports), by the
// device's stable name where it has one, so that the choice survives an unplug.
class TPortAssignments : public IPortAssignments {
 public:
  // fallback: what a port without an entry stands for.
  TPortAssignments(ISerialDevices& devices, ISettingsStore& settings,
                   TPortDefault fallback = TtySPortDefault);

  const std::vector<TSerialDeviceInfo>& Devices() const override { return list_; }
  std::string Assigned(uint32_t port) override;
  std::vector<uint32_t> PortsOf(const TSerialDeviceInfo& device) override;
  void Assign(uint32_t port, const TSerialDeviceInfo& device) override;

 private:
  void Refresh();

  ISerialDevices& devices_;
  ISettingsStore& settings_;
  TPortDefault fallback_;
  std::vector<TSerialDeviceInfo> list_;
  std::unique_ptr<ISerialDevices::IWatch> watch_;  // last: it goes first
};
