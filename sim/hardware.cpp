#include "sim/hardware.h"

#include <chrono>

namespace {

Nanoseconds Stamp(Hardware& hw, Nanoseconds now)
{
    if (hw.epoch == NOT_SEEN) {
        hw.epoch = now;
    }
    const Nanoseconds at = now - hw.epoch;
    TimingAccess(hw.timing, at);
    return at;
}

// Open drain with pull-ups: a line is low when anyone drives it low.
Lines Wire(const Hardware& hw)
{
    return {(hw.mcr & DTR_BIT) == 0, (hw.lcr & BREAK_BIT) == 0 && !hw.slave.holding_data_low};
}

void Settle(Hardware& hw, Nanoseconds at)
{
    // The slave answers a clock edge by moving the data line, which is a
    // change of its own; go on until the wire is still.
    for (Lines now = Wire(hw); !(now == hw.lines); now = Wire(hw)) {
        const Lines before = hw.lines;
        hw.lines = now;
        hw.changes.push_back({at, now});
        TimingLinesChanged(hw.timing, before, now, at);
        const SlaveDelivery delivery = SlaveLinesChanged(hw.slave, before, now);
        if (delivery.delivered) {
            ControllerReceive(hw.lcd, delivery.index, delivery.value);
        }
    }
}

}  // namespace

Nanoseconds SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void HardwareOut(Hardware& hw, std::uint16_t port, std::uint32_t value, int width, Nanoseconds now)
{
    const Nanoseconds at = Stamp(hw, now);
    if (width != 1 || (port != PORT_LCR && port != PORT_MCR)) {
        hw.wrong.push_back({true, port, width, value});
        return;
    }
    ++hw.writes;
    (port == PORT_LCR ? hw.lcr : hw.mcr) = static_cast<std::uint8_t>(value);
    Settle(hw, at);
}

std::uint32_t HardwareIn(Hardware& hw, std::uint16_t port, int width, Nanoseconds now)
{
    Stamp(hw, now);
    if (width != 1 || port != PORT_MSR) {
        const std::uint32_t floating = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        hw.wrong.push_back({false, port, width, floating});
        return floating;
    }
    ++hw.reads;
    return hw.lines.sda ? DCD_BIT : 0x00;
}
