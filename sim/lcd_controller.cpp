#include "sim/lcd_controller.h"

namespace {

constexpr std::uint8_t CONTROL_RS = 0x40;  // set: data follow, clear: instructions

std::uint8_t NextDdramAddress(std::uint8_t address, bool increment)
{
    // Two-line mode: 0x00-0x27 and 0x40-0x67, each running on into the other.
    if (increment) {
        return address == 0x27 ? 0x40 : address == 0x67 ? 0x00 : (address + 1) & 0x7F;
    }
    return address == 0x00 ? 0x67 : address == 0x40 ? 0x27 : (address - 1) & 0x7F;
}

void Instruction(LcdController& lcd, std::uint8_t code)
{
    ++lcd.instructions;
    if (code & 0x80) {  // set DDRAM address
        lcd.address = code & 0x7F;
        lcd.cgram_selected = false;
    } else if (code & 0x40) {  // set CGRAM address
        lcd.address = code & 0x3F;
        lcd.cgram_selected = true;
    } else if (code & 0x20) {  // function set
        lcd.function_set = code;
    } else if (code & 0x10) {  // cursor or display shift: nothing is shifted here
    } else if (code & 0x08) {  // display control: D, C, B
        lcd.display_on = code & 0x04;
        lcd.cursor_on = code & 0x02;
        lcd.blink_on = code & 0x01;
    } else if (code & 0x04) {  // entry mode: I/D, S
        lcd.increment = code & 0x02;
    } else if (code & 0x02) {  // return home
        lcd.address = 0;
        lcd.cgram_selected = false;
    } else if (code & 0x01) {  // clear display: blanks, address 0, increment
        lcd.ddram.fill(' ');
        lcd.address = 0;
        lcd.cgram_selected = false;
        lcd.increment = true;
    }
}

void Data(LcdController& lcd, std::uint8_t value)
{
    ++lcd.data_bytes;
    if (lcd.cgram_selected) {
        lcd.cgram[lcd.address] = value;
        lcd.defined_chars |= static_cast<std::uint8_t>(1 << (lcd.address >> 3));
        lcd.address = (lcd.address + (lcd.increment ? 1 : -1)) & 0x3F;
    } else {
        lcd.ddram[lcd.address] = value;
        lcd.address = NextDdramAddress(lcd.address, lcd.increment);
    }
}

}  // namespace

void ControllerReceive(LcdController& lcd, int index, std::uint8_t value)
{
    if (index == 1) {
        lcd.data_follow = value & CONTROL_RS;
    } else if (lcd.data_follow) {
        Data(lcd, value);
    } else {
        Instruction(lcd, value);
    }
}

std::uint8_t DdramAddress(int line, int column)
{
    return static_cast<std::uint8_t>((line - 1) * 0x40 + (column - 1));
}
