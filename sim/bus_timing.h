#pragma once

#include "sim/two_wire.h"

#include <cstdint>
#include <limits>

inline constexpr Nanoseconds NOT_SEEN = std::numeric_limits<Nanoseconds>::max();

// I2C standard mode (100 kHz) minimums.
inline constexpr Nanoseconds T_HIGH_MIN = 4000;    // clock high
inline constexpr Nanoseconds T_LOW_MIN = 4700;     // clock low
inline constexpr Nanoseconds T_HD_STA_MIN = 4000;  // start hold, until the clock falls
inline constexpr Nanoseconds T_BUF_MIN = 4700;     // both lines high before a start

// The shortest phases of the run, from the times of the line changes.
struct BusTiming {
    Nanoseconds first_access = NOT_SEEN;
    Nanoseconds last_access = 0;

    Nanoseconds clock_high = NOT_SEEN;
    Nanoseconds clock_low = NOT_SEEN;
    Nanoseconds start_hold = NOT_SEEN;
    Nanoseconds bus_free = NOT_SEEN;

    Nanoseconds clock_rose = NOT_SEEN;
    Nanoseconds clock_fell = NOT_SEEN;
    Nanoseconds both_high_since = NOT_SEEN;
    Nanoseconds start_at = NOT_SEEN;  // a start whose clock has not fallen yet
};

void TimingAccess(BusTiming& timing, Nanoseconds at);
void TimingLinesChanged(BusTiming& timing, Lines before, Lines after, Nanoseconds at);

// Every figure that was measured meets standard mode.
bool MeetsStandardMode(const BusTiming& timing);
