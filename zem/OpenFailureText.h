#pragma once

#include <string>

#include "platform/SerialDevice.h"

// Why a port did not open and what the user can do about it, in one sentence for the window's
// band; empty when nothing is known.
std::string OpenFailureText(const TOpenFailure& failure);
