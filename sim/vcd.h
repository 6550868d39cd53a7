#pragma once

#include "sim/hardware.h"

#include <cstdio>
#include <string>

// The clock and data lines as a Value Change Dump: nanosecond timescale, one
// wire each, SCL and SDA, as PulseView, GTKWave and sigrok read it.
std::string VcdText(const Hardware& hw);

// Writes the dump to vcd and closes it; false, with errno set, when that failed.
bool WriteVcd(std::FILE* vcd, const Hardware& hw);
