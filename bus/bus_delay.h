#pragma once

#include <chrono>

// The pause after every line change. 100 counted float additions last about
// 0.1 us on a current CPU, far below the I2C standard-mode minimums (clock
// high tHIGH >= 4.0 us, clock low tLOW >= 4.7 us, bus free tBUF >= 4.7 us), so
// the delay is a fixed time instead: 5 us after each change meets every one of
// them on any CPU.
inline constexpr std::chrono::microseconds BUS_DELAY{5};

// Begins the pause after a line change: the lines may change again at
// now + BUS_DELAY, and not before.
void BusDelay();

// Waits out the pause that the last BusDelay began. The bus calls it before
// every port access, so whatever runs in between (a console write, a slow
// port module) overlaps the pause instead of adding to it.
void AwaitBusDelay();
