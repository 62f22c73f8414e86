#pragma once

#include <string>

#include "platform/SerialDevice.h"

// Why opening path failed with errno error, with what the system tells about it: the group that
// owns a device the user may not open, the program that holds a busy one.
TOpenFailure ExplainOpenFailure(const std::string& path, int error);

// The program that holds path open or locked, as "name, pid N", or empty when /proc does not tell
// (another user's program is visible only through its lock).
std::string DeviceHolder(const std::string& path);
