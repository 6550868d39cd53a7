#pragma once

#include <cstdint>
#include <string_view>

// The text console the trace is printed on. Each item goes out at once, so it
// has been written before the caller's next line operation.
void PrintNumber(std::int16_t value);
void PrintText(std::string_view text);
void EndLine();

// Blanks the screen itself and homes the cursor. Writes nothing to standard
// output, so a redirected trace holds the trace alone.
void ClearScreen();

// The screen line that the next character lands on, counted from 1 at the
// last ClearScreen: the trace header is line 1, the first byte's line 2.
int ConsoleLine();

// Whether any write to standard output has failed so far.
bool ConsoleWriteFailed();
