#pragma once

#include "bus/bus_delay.h"

#include <chrono>

// How long each write to standard output takes in an executable linked with
// slow_console.cpp: longer than the pause it falls into.
inline constexpr std::chrono::microseconds SLOW_CONSOLE_WRITE = 3 * BUS_DELAY;
