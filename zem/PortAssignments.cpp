#include "zem/PortAssignments.h"

#include "platform/Exception.h"

TPortAssignments::TPortAssignments(ISerialDevices& devices, ISettingsStore& settings,
                                   TPortDefault fallback)
    : devices_(devices), settings_(settings), fallback_(fallback) {
  list_ = devices_.List();
  watch_ = devices_.WatchDevices([this] { Refresh(); });
}

void TPortAssignments::Refresh() {
  std::vector<TSerialDeviceInfo> list = devices_.List();
  if (list == list_) return;
  list_ = std::move(list);
  if (OnDevicesChanged) OnDevicesChanged();
}

std::string TPortAssignments::Assigned(uint32_t port) {
  return PortDevicePath(settings_, port, fallback_);
}

std::vector<uint32_t> TPortAssignments::PortsOf(const TSerialDeviceInfo& device) {
  std::vector<uint32_t> ports;
  for (uint32_t port = 1; port <= PortCount; ++port) {
    const std::string path = Assigned(port);
    if (path == device.path || (!device.kernelPath.empty() && path == device.kernelPath)) {
      ports.push_back(port);
    }
  }
  return ports;
}

void TPortAssignments::Assign(uint32_t port, const TSerialDeviceInfo& device) {
  if (port < 1 || port > PortCount) throw Exception("No such port: " + std::to_string(port));
  const std::string& path = device.path.empty() ? device.kernelPath : device.path;
  settings_.WriteValue({"Software", "ZEM", "Ports"}, "COM" + std::to_string(port), path);
}
