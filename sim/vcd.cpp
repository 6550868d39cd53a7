/*
 * Turns the recorded line changes of a run into Value Change Dump text and writes that text to an
 * open stream. VcdText keeps the previous levels so that it writes a line's value just when it
 * differs.
 */
#include "sim/vcd.h"

namespace {

void Value(std::string& vcd, bool level, char id)
{
    vcd += level ? '1' : '0';
    vcd += id;
    vcd += '\n';
}

}  // namespace

std::string VcdText(const Hardware& hw)
{
    std::string vcd =
        "$version lcd-demo bus lines $end\n"
        "$timescale 1ns $end\n"
        "$scope module bus $end\n"
        "$var wire 1 c SCL $end\n"
        "$var wire 1 d SDA $end\n"
        "$upscope $end\n"
        "$enddefinitions $end\n"
        "#0\n"
        "$dumpvars\n1c\n1d\n$end\n";
    // Starts with both lines high, matching the 1c and 1d of the initial dump.
    Lines lines;
    Nanoseconds last = 0;
    for (const LineChange& change : hw.changes) {
        // Each change at a time of its own: the slave's answer to a clock
        // edge comes after the edge, never with it.
        last = change.at > last ? change.at : last + 1;
        // Time stamps strictly increase: changes at 0, 0 and 5 are written as 1, 2 and 5.
        vcd += '#' + std::to_string(last) + '\n';
        if (change.lines.scl != lines.scl) {
            Value(vcd, change.lines.scl, 'c');
        }
        if (change.lines.sda != lines.sda) {
            Value(vcd, change.lines.sda, 'd');
        }
        lines = change.lines;
    }
    vcd += '#' + std::to_string(last + 1000) + '\n';
    return vcd;
}

bool WriteVcd(std::FILE* vcd, const Hardware& hw)
{
    const std::string text = VcdText(hw);
    const bool written = std::fwrite(text.data(), 1, text.size(), vcd) == text.size();
    // fclose comes first in the condition so that the stream is closed even after a short write;
    // it also reports errors in flushing buffered text.
    return std::fclose(vcd) == 0 && written;
}
