#pragma once

#include "sim/hardware.h"

// The hardware that WritePort and ReadPort reach in an executable linked
// with the emulated port.
Hardware& EmulatedHardware();
