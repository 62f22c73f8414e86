#pragma once

#include <cstdint>
#include <string>

#include "platform/SettingsStore.h"

// What port n stands for when the port table has no entry for it: on Linux /dev/ttyS<n-1>, on
// Windows the port's own name COM<n>.
using TPortDefault = std::string (*)(uint32_t port);
std::string TtySPortDefault(uint32_t port);
std::string ComPortDefault(uint32_t port);

// The device a port number stands for: the string value "COM<n>" of the key Software\ZEM\Ports in
// the user's settings, or the default when there is none.
std::string PortDevicePath(ISettingsStore& settings, uint32_t port,
                           TPortDefault fallback = TtySPortDefault);
