#include "app/demo.h"

#include "console/console.h"
#include "display/display.h"

#include <string>
#include <string_view>

namespace {

// Lines up with the trace: the dashes and "Data" over the eight bit digits,
// "Ack" over the acknowledge digit.
constexpr std::string_view TRACE_HEADER = " -------- Data --------     Ack";

constexpr std::string_view FIRST_TEXT = "Testtext in Zeile 1";
constexpr std::string_view SECOND_TEXT = "User defined char #00: ";
constexpr std::int16_t USER_CHAR = 0;

}  // namespace

void RunDemo()
{
    ClearScreen();
    PrintText(TRACE_HEADER);
    EndLine();

    InitDisplay();
    ClearAndHome();

    PatternRows rows;
    rows[0] = "00100";
    rows[1] = "01010";
    rows[2] = "10001";
    rows[3] = "10101";
    rows[4] = "10101";
    rows[5] = "10001";
    rows[6] = "01010";
    rows[7] = "00100";
    DefineChar(USER_CHAR, rows);

    // WriteText translates in place, so it gets copies of the constants.
    {
        std::string text(FIRST_TEXT);
        WriteText(text, 1, 1);
    }
    {
        std::string text(SECOND_TEXT);
        text.push_back(static_cast<char>(USER_CHAR));  // the character itself, in column 24
        WriteText(text, 2, 1);
    }
}
