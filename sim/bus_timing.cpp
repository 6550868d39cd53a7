/*
 * Keeps the shortest clock, start hold and bus free times from a stream of line changes. Each
 * clock edge closes the phase that the opposite edge opened and stores its own time for the next,
 * so changes must arrive in time order. A figure stays NOT_SEEN until both ends of such a phase
 * are known.
 */
#include "sim/bus_timing.h"

#include <algorithm>

namespace {

void Shortest(Nanoseconds& figure, Nanoseconds since, Nanoseconds at)
{
    if (since != NOT_SEEN) {
        figure = std::min(figure, at - since);
    }
}

// An unmeasured figure passes, and so does one exactly at the minimum.
bool Meets(Nanoseconds figure, Nanoseconds minimum)
{
    return figure == NOT_SEEN || figure >= minimum;
}

}  // namespace

void TimingAccess(BusTiming& timing, Nanoseconds at)
{
    if (timing.first_access == NOT_SEEN) {
        timing.first_access = at;
        timing.both_high_since = at;  // the lines as found count from here
    }
    timing.last_access = at;
}

void TimingLinesChanged(BusTiming& timing, Lines before, Lines after, Nanoseconds at)
{
    if (!before.scl && after.scl) {
        Shortest(timing.clock_low, timing.clock_fell, at);
        timing.clock_rose = at;
    } else if (before.scl && !after.scl) {
        Shortest(timing.clock_high, timing.clock_rose, at);
        // Data falling at 1000 and the clock at 5200 give a hold of 4200; clearing start_at keeps
        // later clock edges out.
        Shortest(timing.start_hold, timing.start_at, at);
        timing.start_at = NOT_SEEN;
        timing.clock_fell = at;
    } else if (before.scl && before.sda && !after.sda) {
        Shortest(timing.bus_free, timing.both_high_since, at);
        timing.start_at = at;
    }
    const bool both_high_before = before.scl && before.sda;
    const bool both_high_after = after.scl && after.sda;
    if (!both_high_before && both_high_after) {
        timing.both_high_since = at;
    } else if (!both_high_after) {
        timing.both_high_since = NOT_SEEN;
    }
}

bool MeetsStandardMode(const BusTiming& timing)
{
    return Meets(timing.clock_high, T_HIGH_MIN) && Meets(timing.clock_low, T_LOW_MIN) &&
           Meets(timing.start_hold, T_HD_STA_MIN) && Meets(timing.bus_free, T_BUF_MIN);
}
