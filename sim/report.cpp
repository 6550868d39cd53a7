/*
 * Turns the state left in the emulated hardware into text, without changing it. HardwareReport
 * joins two parts: DisplayPicture reads the controller's memory and flags, and BusSummary reads
 * the slave's transfers and faults together with the timing figures. Both build up one string from
 * short formatted pieces, so they are meant for use once the run is over and the figures are
 * final.
 */
#include "sim/report.h"

#include <cstdio>
#include <string>

namespace {

constexpr int COLUMNS_SHOWN = 24;
constexpr char USER_CHAR_MARK = '*';

// Output beyond 159 characters is cut off, so this suits short lines only; text of unknown length,
// such as a line fault, is appended directly instead.
std::string Format(const char* format, auto... values)
{
    char line[160];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

bool IsUserChar(std::uint8_t code)
{
    return code < 0x10;  // 0x08-0x0F show characters 0-7 again
}

// Figures are in nanoseconds and shown in microseconds: 4700 prints as 4.7. One exactly at the
// minimum is ok, the same rule that MeetsStandardMode applies.
std::string TimingLine(const char* name, Nanoseconds figure, Nanoseconds minimum)
{
    if (figure == NOT_SEEN) {
        return Format("  %-20s    not seen\n", name);
    }
    return Format("  %-20s %7.1f us  (standard mode: at least %.1f us)  %s\n", name, figure / 1000.0,
                  minimum / 1000.0, figure >= minimum ? "ok" : "TOO SHORT");
}

}  // namespace

std::string DisplayPicture(const LcdController& lcd)
{
    const std::string frame = "   +" + std::string(COLUMNS_SHOWN, '-') + "+\n";
    std::string picture = Format("Display (2 lines, columns 1-%d of 40):\n", COLUMNS_SHOWN) + frame;
    // Notes on user characters are gathered here while the rows are drawn and added below the
    // frame, so that they do not break it up.
    std::string marks;
    for (int line = 1; line <= 2; ++line) {
        picture += Format("%2d |", line);
        for (int column = 1; column <= COLUMNS_SHOWN; ++column) {
            const std::uint8_t code = lcd.ddram[DdramAddress(line, column)];
            // With the display off the places stay blank whatever DDRAM holds, but the user
            // characters defined in CGRAM are still drawn further down.
            if (!lcd.display_on) {
                picture += ' ';
            } else if (IsUserChar(code)) {
                picture += USER_CHAR_MARK;
                marks += Format("   %c line %d, column %d: user-defined character %d\n", USER_CHAR_MARK,
                                line, column, code & 0x07);
            } else {
                picture += code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?';
            }
        }
        picture += "|\n";
    }
    picture += frame + marks;
    picture += lcd.display_on ? Format("   display on, cursor %s, blink %s\n", lcd.cursor_on ? "on" : "off",
                                       lcd.blink_on ? "on" : "off")
                              : std::string("   display off: nothing is shown\n");

    for (int number = 0; number < 8; ++number) {
        if (!(lcd.defined_chars & (1 << number))) {
            continue;
        }
        picture += Format("\nUser-defined character %d:\n", number);
        for (int row = 0; row < 8; ++row) {
            // Each character takes eight bytes, so row 2 of character 3 is byte 26.
            const std::uint8_t pixels = lcd.cgram[number * 8 + row];
            picture += "   ";
            // The low five bits are the pixels, with bit 4 on the left: 0x11 gives #...#.
            for (int bit = 4; bit >= 0; --bit) {
                picture += (pixels >> bit & 1) ? '#' : '.';
            }
            picture += Format("  %02X\n", pixels & 0x1F);
        }
    }
    return picture;
}

std::string HardwareReport(const Hardware& hw)
{
    return "\n" + DisplayPicture(hw.lcd) + "\n" + BusSummary(hw);
}

std::string BusSummary(const Hardware& hw)
{
    const TwoWireSlave& slave = hw.slave;
    long bytes = 0;
    long acknowledged = 0;
    for (const Transfer& transfer : slave.transfers) {
        for (const ReceivedByte& byte : transfer.bytes) {
            ++bytes;
            acknowledged += byte.acknowledged;
        }
    }
    const BusTiming& timing = hw.timing;
    // With no access at all the time is 0, which also skips the average below and its division.
    const Nanoseconds bus_time = timing.first_access == NOT_SEEN ? 0 : timing.last_access - timing.first_access;

    std::string summary = "Bus:\n";
    summary += Format("  %ld bytes sent, %ld acknowledged, in %zu transfers (%ld start, %ld repeated starts, %ld stops)\n",
                      bytes, acknowledged, slave.transfers.size(), slave.starts, slave.repeated_starts, slave.stops);
    if (bytes > 0 && acknowledged == 0) {
        summary += Format("  no byte was acknowledged: no display answered at address 0x%02X\n", slave.address);
    }
    if (bus_time > 0) {
        // Nine clocks a byte: eight bits and the acknowledge.
        summary += Format("  bus time %.2f ms, clock %.1f kHz on average\n", bus_time / 1e6,
                          bytes * 9 / (bus_time / 1e6));
    }
    summary += TimingLine("shortest clock high", timing.clock_high, T_HIGH_MIN);
    summary += TimingLine("shortest clock low", timing.clock_low, T_LOW_MIN);
    summary += TimingLine("shortest start hold", timing.start_hold, T_HD_STA_MIN);
    summary += TimingLine("shortest bus free", timing.bus_free, T_BUF_MIN);  // before each start
    // MeetsStandardMode lets unseen figures pass, so without this check a run with no clock phases
    // could be reported as meeting the standard.
    if (timing.clock_high == NOT_SEEN && timing.clock_low == NOT_SEEN) {
        summary += "  timing: no clock seen\n";
    } else {
        summary += MeetsStandardMode(timing) ? "  timing: meets I2C standard mode (100 kHz)\n"
                                             : "  timing: too fast for I2C standard mode (100 kHz)\n";
    }
    if (slave.faults.empty()) {
        summary += "  line faults: none\n";
    }
    for (const std::string& fault : slave.faults) {
        summary += "  line fault: " + fault + "\n";
    }
    return summary;
}
