#pragma once

#include <array>
#include <cstdint>

// An HD44780-style controller behind the two-wire interface: two lines of 40
// places (line 2 from DDRAM 0x40) and 64 bytes of CGRAM for eight user
// characters.
struct LcdController {
    std::array<std::uint8_t, 128> ddram;
    std::array<std::uint8_t, 64> cgram = {};
    std::uint8_t defined_chars = 0;  // bit n: CGRAM of character n was written

    std::uint8_t address = 0;  // the address counter
    bool cgram_selected = false;
    bool increment = true;
    bool display_on = false;
    bool cursor_on = false;
    bool blink_on = false;
    std::uint8_t function_set = 0;

    bool data_follow = false;  // the control byte's RS bit
    long instructions = 0;
    long data_bytes = 0;

    LcdController() { ddram.fill(' '); }
};

// Byte index 1 of a transfer is the control byte; every later one is an
// instruction or a data byte, as the control byte said.
void ControllerReceive(LcdController& lcd, int index, std::uint8_t value);

// The DDRAM address of line (1 or 2), column (1 to 40).
std::uint8_t DdramAddress(int line, int column);
