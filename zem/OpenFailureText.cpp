#include "zem/OpenFailureText.h"

namespace {

const char* const PickAnother = "Connection > Devices…";

}  // namespace

std::string OpenFailureText(const TOpenFailure& failure) {
  using TReason = TOpenFailure::TReason;
  switch (failure.reason) {
    case TReason::None:
      return "";
    case TReason::Missing:
      return std::string("The device does not exist: plug it in, or pick another under ") +
             PickAnother + ".";
    case TReason::PermissionDenied:
      // Adding a user to root's group is no remedy to offer; an administrator decides then.
      if (failure.group.empty() || failure.group == "root") {
        return "Permission denied: ask your administrator for access to the device.";
      }
      return "Permission denied: add your user to the '" + failure.group +
             "' group, then log in again.";
    case TReason::Busy:
      if (failure.holder.empty()) {
        return "Busy: another program holds the device; end it, then choose the port again.";
      }
      return "Busy: held by another program (" + failure.holder +
             "); end it, then choose the port again.";
    case TReason::NotSerial:
      return std::string("Not a serial device: pick one under ") + PickAnother + ".";
    case TReason::Other:
      break;
  }
  return failure.detail.empty() ? "" : "Cannot open it: " + failure.detail + ".";
}
