#include "bus/bus_delay.h"
#include "tests/support/recording_port.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(BusDelay, LastsAtLeastTheLineDelayAndTouchesNoPort)
{
    ResetPortLog();
    for (int i = 0; i < 100; ++i) {
        const auto start = std::chrono::steady_clock::now();
        BusDelay();
        EXPECT_GE(std::chrono::steady_clock::now() - start, BUS_DELAY);
    }
    EXPECT_TRUE(PortLog().empty());
}
