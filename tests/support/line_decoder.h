#pragma once

#include "tests/support/recording_port.h"

#include <string>
#include <vector>

// Reads the bus from the line states that the recorded register writes give,
// as a device on the bus would: a start is the data line falling while the
// clock is high, a stop the data line rising while the clock is high, and a
// bit is the data line at the clock's rising edge; every ninth clock is an
// acknowledge clock. Each transfer comes out as "S 74 00 2A", with " P" for a
// stop.
std::vector<std::string> DecodeTransfers(const std::vector<PortAccess>& log);

struct LineState {
    bool data_high;
    bool clock_high;
};

// The lines as the last writes of the log leave them (released at first).
LineState FinalLines(const std::vector<PortAccess>& log);
