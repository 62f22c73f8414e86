#pragma once

#include "backends/serial_posix/DeviceCheck.h"
#include "platform/SettingsStore.h"

// Whether the port that ZEM will open at start has a device behind it: the saved port number
// ("COM" of Software\ZEM) and the device it stands for (the port map), checked on the system.
TPortCheck CheckSavedPort(ISettingsStore& settings);
