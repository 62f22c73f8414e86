/*
 * Reads USB identities from Windows device IDs and merges serial ports from three sources into one
 * list ordered by COM number. ParseDeviceId gives the vendor and product IDs, plus a serial number
 * when the ID carries one. ComPortNumber accepts only COM1 to COM256 written without leading
 * zeros. MergeSerialPorts takes PnP ports first, then registry ports, then DOS device names, and a
 * number seen once keeps its first entry.
 */
#include "backends/win32/SerialPortList.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsHex4(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// The value after key ("VID_") in text, up to the next separator.
std::string Field(const std::string& text, const std::string& key) {
  // The search is case-insensitive, and the field ends at '&', '+' or '\'. Example:
  // "VID_0403&PID_6001" with "PID_" gives "6001".
  const std::string upper = Upper(text);
  const auto at = upper.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  const auto end = upper.find_first_of("&+\\", start);
  return Upper(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Adjacent separators give empty parts, and empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

TUsbIdentity ParseDeviceId(const std::string& id) {
  TUsbIdentity identity;
  const std::vector<std::string> parts = Split(id, '\\');
  if (parts.size() < 2) return identity;
  const std::string vid = Field(parts[1], "VID_");
  const std::string pid = Field(parts[1], "PID_");
  // Without a four-hex-digit VID and PID, the identity stays empty.
  if (!IsHex4(vid) || !IsHex4(pid)) return identity;
  identity.vendorId = vid;
  identity.productId = pid;
  if (Upper(parts[0]) == "FTDIBUS") {
    // FTDIBUS\VID_0403+PID_6001+A50285BIA\0000: the serial number and the interface's letter.
    const std::vector<std::string> fields = Split(parts[1], '+');
    if (fields.size() >= 3 && fields[2].size() > 1) {
      // "A50285BIA" loses its last letter and gives "A50285BI".
      identity.serialNumber = fields[2].substr(0, fields[2].size() - 1);
    }
    return identity;
  }
  // USB\VID_..&PID_..\<serial>; an interface of a composite device (MI_nn) has none of its own.
  if (parts.size() >= 3 && !parts[2].empty() && parts[2].find('&') == std::string::npos &&
      Field(parts[1], "MI_").empty()) {
    identity.serialNumber = parts[2];
  }
  return identity;
}

// "COM1" gives 1 and "com12" gives 12. "COM0", "COM01", "COM257" and "COM1a" all give 0, the
// answer for not a port.
unsigned ComPortNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || Upper(name.substr(0, 3)) != "COM") return 0;
  unsigned number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + static_cast<unsigned>(name[i] - '0');
  }
  if (name[3] == '0' || number < 1 || number > 256) return 0;
  return number;
}

std::vector<TSerialDeviceInfo> MergeSerialPorts(const std::vector<TPnpPort>& pnp,
                                                const std::vector<TRegistryPort>& registry,
                                                const std::vector<TDosPort>& dos) {
  std::vector<std::pair<unsigned, TSerialDeviceInfo>> ports;
  std::set<unsigned> seen;
  // The first entry for a number wins, and its path is rewritten, so "com3" becomes "COM3".
  const auto add = [&](const std::string& name, TSerialDeviceInfo info) {
    const unsigned number = ComPortNumber(name);
    if (number == 0 || !seen.insert(number).second) return false;
    info.path = "COM" + std::to_string(number);
    ports.emplace_back(number, std::move(info));
    return true;
  };
  for (const TPnpPort& port : pnp) {
    TSerialDeviceInfo info;
    TUsbIdentity identity = ParseDeviceId(port.instanceId);
    // If the instance ID gives no USB identity, the hardware ID is tried.
    if (identity.vendorId.empty()) identity = ParseDeviceId(port.hardwareId);
    info.vendorId = identity.vendorId;
    info.productId = identity.productId;
    info.serialNumber = identity.serialNumber;
    info.vendor = port.manufacturer.empty() ? identity.vendorId : port.manufacturer;
    info.product = port.friendlyName.empty() ? identity.productId : port.friendlyName;
    info.driver = port.service;
    // The kernel's name of a PnP port is its instance, which survives nothing the user sees.
    info.kernelPath = port.instanceId;
    add(port.portName, std::move(info));
  }
  for (const TRegistryPort& port : registry) {
    TSerialDeviceInfo info;
    info.kernelPath = port.deviceName;
    add(port.portName, std::move(info));
  }
  for (const TDosPort& port : dos) {
    TSerialDeviceInfo info;
    info.kernelPath = port.target;
    add(port.portName, std::move(info));
  }
  // Ascending by number. Duplicates were already dropped, so no two entries share a number.
  std::stable_sort(ports.begin(), ports.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TSerialDeviceInfo> list;
  list.reserve(ports.size());
  for (auto& port : ports) list.push_back(std::move(port.second));
  return list;
}
