/*
 * Replays recorded register writes as levels of the two bus lines and reads the transfers from
 * their changes. One access moves at most one line, so comparing the levels before and after it is
 * enough to tell a start, a stop and a bit apart.
 */
#include "tests/support/line_decoder.h"

#include <cstdio>

namespace {

constexpr std::uint16_t LCR = 0x3FB;
constexpr std::uint16_t MCR = 0x3FC;

// The adapter: LCR bit 6 pulls the data line low, MCR bit 0 the clock.
LineState Apply(LineState lines, const PortAccess& access)
{
    if (access.kind == 'W' && access.port == LCR) {
        lines.data_high = (access.value & 0x40) == 0;
    }
    if (access.kind == 'W' && access.port == MCR) {
        lines.clock_high = (access.value & 0x01) == 0;
    }
    return lines;
}

}  // namespace

std::vector<std::string> DecodeTransfers(const std::vector<PortAccess>& log)
{
    std::vector<std::string> transfers;
    LineState lines = {true, true};
    int clocks = 0;
    int byte = 0;
    for (const PortAccess& access : log) {
        const LineState next = Apply(lines, access);
        if (lines.clock_high && next.clock_high && lines.data_high != next.data_high) {
            if (!next.data_high) {
                transfers.push_back("S");
            } else if (!transfers.empty()) {
                transfers.back() += " P";
            }
            // The clock rise that leads up to a repeated start has already been counted as a bit;
            // resetting here discards it.
            clocks = 0;
            byte = 0;
        } else if (!lines.clock_high && next.clock_high && !transfers.empty()) {
            // For 0x74 the first eight rises bring 0 1 1 1 0 1 0 0. The eighth completes the byte;
            // the ninth only resets the count, and its data level is not kept.
            if (++clocks <= 8) {
                byte = byte << 1 | (next.data_high ? 1 : 0);
            }
            if (clocks == 8) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", byte);
                transfers.back() += hex;
            }
            if (clocks == 9) {
                clocks = 0;
                byte = 0;
            }
        }
        lines = next;
    }
    return transfers;
}

LineState FinalLines(const std::vector<PortAccess>& log)
{
    // An empty log therefore gives both lines high.
    LineState lines = {true, true};
    for (const PortAccess& access : log) {
        lines = Apply(lines, access);
    }
    return lines;
}
