#include "tools/zem-run/PortCheck.h"

#include <cstdint>

#include "zem/PortMap.h"

namespace {

TPortCheck Verdict(uint32_t port, const std::string& device, TPortVerdict verdict,
                   std::string detail) {
  return {verdict, port, device, std::move(detail)};
}

}  // namespace

TPortCheck CheckSavedPort(ISettingsStore& settings) {
  const auto value = settings.ReadValue({"Software", "ZEM"}, "COM");
  if (!value) return Verdict(0, "", TPortVerdict::NoPortSaved, "no \"COM\" value");
  const auto* number = std::get_if<int64_t>(&*value);
  if (number == nullptr || *number < 1 || *number > 4) {
    return Verdict(0, "", TPortVerdict::NoPortSaved, "\"COM\" is not a port from 1 to 4");
  }
  const auto port = static_cast<uint32_t>(*number);
  return CheckDevice(port, PortDevicePath(settings, port));
}
