#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr std::int16_t DISPLAY_ADDRESS = 0x74;  // device 0x3A, write
inline constexpr std::int16_t CONTROL_COMMAND = 0x00;  // instructions follow
inline constexpr std::int16_t CONTROL_DATA = 0x40;     // data for DDRAM or CGRAM follow

inline constexpr std::int16_t INSTR_FUNCTION_SET = 0x2A;       // function set, two lines
inline constexpr std::int16_t INSTR_DISPLAY_CONTROL = 0x0C;    // display on, cursor off, blink off
inline constexpr std::int16_t INSTR_ENTRY_MODE = 0x06;         // increment address, no shift
inline constexpr std::int16_t INSTR_CLEAR_DISPLAY = 0x01;      // blank DDRAM, address 0
inline constexpr std::int16_t INSTR_RETURN_HOME = 0x02;        // address 0, shift undone
inline constexpr std::int16_t INSTR_SET_CGRAM_ADDRESS = 0x40;  // + CGRAM address 0x00..0x3F
inline constexpr std::int16_t INSTR_SET_DDRAM_ADDRESS = 0x80;  // + DDRAM address 0x00..0x7F

// The rows of a user character, top first: characters 1 to 5 of a row are
// its pixels, left to right, "1" lit and anything else dark.
using PatternRows = std::array<std::string, 8>;

void InitDisplay();
void ClearAndHome();

// Sends text (code page 437, 0x00 an ordinary character) from row, column
// on. The one character the display's ROM holds elsewhere is translated in
// text itself.
void WriteText(std::string& text, std::int16_t row, std::int16_t column);

void DefineChar(std::int16_t number, const PatternRows& rows);
