// The whole run on the emulated port with a console so slow that every write
// outlasts the pause it falls into.
#include "app/demo.h"
#include "sim/emulated_port.h"
#include "sim/report.h"
#include "tests/support/capture.h"
#include "tests/support/demo_expected.h"
#include "tests/support/slow_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr Nanoseconds DELAY_NS = std::chrono::nanoseconds(BUS_DELAY).count();

TEST(SlowConsole, NoPhaseIsShorterThanTheLineDelayAndNoTwoChangesComeCloser)
{
    const std::string trace = CaptureStdout(RunDemo);
    const Hardware& hw = EmulatedHardware();
    ASSERT_EQ(trace, ExpectedTrace([](std::size_t) { return 0; }));

    const BusTiming& timing = hw.timing;
    for (const Nanoseconds figure : {timing.clock_high, timing.clock_low, timing.start_hold, timing.bus_free}) {
        EXPECT_NE(figure, NOT_SEEN);
        EXPECT_GE(figure, DELAY_NS) << BusSummary(hw);
    }
    EXPECT_TRUE(MeetsStandardMode(timing)) << BusSummary(hw);

    // The display answers a clock edge at the same moment; every other
    // change is a port write of its own, at least a delay after the last.
    Nanoseconds longest_clock_low = 0;
    Nanoseconds clock_fell = NOT_SEEN;
    for (std::size_t i = 1; i < hw.changes.size(); ++i) {
        const LineChange& before = hw.changes[i - 1];
        const LineChange& change = hw.changes[i];
        if (change.at != before.at) {
            EXPECT_GE(change.at - before.at, DELAY_NS) << "change " << i;
        }
        if (before.lines.scl && !change.lines.scl) {
            clock_fell = change.at;
        } else if (!before.lines.scl && change.lines.scl && clock_fell != NOT_SEEN) {
            longest_clock_low = std::max(longest_clock_low, change.at - clock_fell);
        }
    }
    // Each bit digit is printed while the clock is low: the slow writes did
    // fall into the bus's pauses.
    EXPECT_GE(longest_clock_low, std::chrono::nanoseconds(SLOW_CONSOLE_WRITE).count());
}

}  // namespace
