#include "bus/bus_delay.h"
#include "tests/support/recording_port.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(BusDelay, TheNextAccessWaitsAtLeastTheLineDelayAfterTheChangeAndTouchesNoPort)
{
    ResetPortLog();
    for (int i = 0; i < 100; ++i) {
        const auto change = std::chrono::steady_clock::now();
        BusDelay();
        AwaitBusDelay();
        EXPECT_GE(std::chrono::steady_clock::now() - change, BUS_DELAY);
    }
    EXPECT_TRUE(PortLog().empty());
}

TEST(BusDelay, TheWaitCountsFromTheLastChangeNotFromTheDeadlineBefore)
{
    // A pause long overrun, then one change: the next wait is a full delay
    // again, not shortened to catch up on the overrun.
    BusDelay();
    const auto overrun = std::chrono::steady_clock::now() + 10 * BUS_DELAY;
    while (std::chrono::steady_clock::now() < overrun) {
    }
    AwaitBusDelay();
    const auto change = std::chrono::steady_clock::now();
    BusDelay();
    AwaitBusDelay();
    EXPECT_GE(std::chrono::steady_clock::now() - change, BUS_DELAY);
}
