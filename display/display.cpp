#include "display/display.h"

#include "bus/bus.h"

namespace {

constexpr unsigned char CP437_SHARP_S = 0xE1;
constexpr unsigned char ROM_SHARP_S = 0xE2;  // where the display's ROM has its glyph

void SendInstruction(std::int16_t instruction)
{
    BusStart();
    SendByte(DISPLAY_ADDRESS);
    SendByte(CONTROL_COMMAND);
    SendByte(instruction);
    BusStop();
}

void BeginData()
{
    BusStart();
    SendByte(DISPLAY_ADDRESS);
    SendByte(CONTROL_DATA);
}

std::int16_t RowByte(const std::string& row)
{
    std::int16_t pixels = 0;
    for (int j = 0; j < 5; ++j) {
        const std::size_t place = 5 - j;  // place 5 is bit 0, place 1 bit 4
        if (row.size() >= place && row[place - 1] == '1') {
            pixels += 1 << j;
        }
    }
    return pixels;
}

}  // namespace

void InitDisplay()
{
    BusIdle();
    BusStart();
    SendByte(DISPLAY_ADDRESS);
    SendByte(CONTROL_COMMAND);
    SendByte(INSTR_FUNCTION_SET);
    SendByte(INSTR_DISPLAY_CONTROL);
    SendByte(INSTR_ENTRY_MODE);
    BusStop();
}

void ClearAndHome()
{
    // No pause after the clear: the next instruction follows at once.
    BusStart();
    SendByte(DISPLAY_ADDRESS);
    SendByte(CONTROL_COMMAND);
    SendByte(INSTR_CLEAR_DISPLAY);
    SendByte(INSTR_RETURN_HOME);
    BusStop();
}

void WriteText(std::string& text, std::int16_t row, std::int16_t column)
{
    // Row 1 starts at DDRAM 0x00, row 2 at 0x40.
    SendInstruction(static_cast<std::int16_t>(INSTR_SET_DDRAM_ADDRESS + 0x40 * (row - 1) + (column - 1)));
    BeginData();
    for (char& character : text) {
        if (static_cast<unsigned char>(character) == CP437_SHARP_S) {
            character = static_cast<char>(ROM_SHARP_S);
        }
        SendByte(static_cast<unsigned char>(character));
    }
    BusStop();
}

void DefineChar(std::int16_t number, const PatternRows& rows)
{
    // Eight CGRAM bytes per character, one per pixel row.
    SendInstruction(static_cast<std::int16_t>(INSTR_SET_CGRAM_ADDRESS + number * 8));
    BeginData();
    for (const std::string& row : rows) {
        SendByte(RowByte(row));
    }
    BusStop();
}
