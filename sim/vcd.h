#pragma once

#include "sim/hardware.h"

#include <string>

// The clock and data lines as a Value Change Dump: nanosecond timescale, one
// wire each, SCL and SDA, as PulseView, GTKWave and sigrok read it.
std::string VcdText(const Hardware& hw);
