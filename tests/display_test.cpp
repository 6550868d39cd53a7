/*
 * Checks the display operations by the bytes they put on the wire. Observe runs one operation with
 * the acknowledge answered and returns the transfers decoded from the port log, the number of
 * trace lines and the final line levels. Expected transfers are strings such as "S 74 00 80", an S
 * for the start and then the bytes in hex. The tables cover whole operations first, then address
 * arithmetic, pattern rows and the translation of text.
 */
#include "display/display.h"
#include "tests/support/capture.h"
#include "tests/support/line_decoder.h"
#include "tests/support/recording_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Bus {
    std::vector<std::string> transfers;
    long trace_lines;
    LineState end;
    std::vector<PortAccess> log;
};

// The log is copied before decoding, so transfers and end levels come from the same recorded run.
// Status 0x00 answers every byte with an acknowledge.
Bus Observe(const std::function<void()>& operation)
{
    ResetPortLog();
    SetStatusBytes({0x00});
    const std::string trace = CaptureStdout(operation);
    const std::vector<PortAccess> log = PortLog();
    return {DecodeTransfers(log), std::count(trace.begin(), trace.end(), '\n'), FinalLines(log), log};
}

// Gives all rows of the pattern the same text, so one wrong row shows up as one odd byte among
// eight equal ones.
PatternRows Rows(const std::string& row)
{
    PatternRows rows;
    rows.fill(row);
    return rows;
}

// Written as dots from left to right: the first row 00100 is sent as 04 and the second, 01010, as
// 0A.
const PatternRows DIAMOND = {"00100", "01010", "10001", "10101", "10101", "10001", "01010", "00100"};

struct TransactionCase {
    const char* name;
    std::function<void()> operation;
    std::vector<std::string> transfers;
};

class DisplayTransaction : public testing::TestWithParam<TransactionCase> {};

// The wire never shows a stop: every transaction ends with the clock rising
// onto a released data line, and the next start is a repeated one.
TEST_P(DisplayTransaction, PutsExactlyTheseTransfersOnTheWireAndLeavesTheBusReleased)
{
    const Bus bus = Observe(GetParam().operation);
    EXPECT_EQ(bus.transfers, GetParam().transfers);

    long bytes = 0;
    for (const std::string& transfer : GetParam().transfers) {
        // A transfer's text is one S and three characters per byte: "S 74 00 80" has 10
        // characters, and (10 - 1) / 3 = 3. The trace must have one line for each of these bytes.
        bytes += static_cast<long>(transfer.size() - 1) / 3;
    }
    EXPECT_EQ(bus.trace_lines, bytes);
    EXPECT_TRUE(bus.end.data_high);
    EXPECT_TRUE(bus.end.clock_high);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DisplayTransaction,
    testing::Values(
        TransactionCase{"InitDisplay", InitDisplay, {"S 74 00 2A 0C 06"}},
        TransactionCase{"ClearAndHome", ClearAndHome, {"S 74 00 01 02"}},
        TransactionCase{"FirstText",
                        [] {
                            std::string text = "Testtext in Zeile 1";
                            WriteText(text, 1, 1);
                        },
                        {"S 74 00 80",
                         "S 74 40 54 65 73 74 74 65 78 74 20 69 6E 20 5A 65 69 6C 65 20 31"}},
        TransactionCase{"TextEndingInUserChar0",
                        [] {
                            std::string text = "User defined char #00: ";
                            // Character 0 is a zero byte, which a string literal could not carry
                            // into the text, so it is appended. It must go out as a final 00 and
                            // not end the text early.
                            text.push_back('\0');
                            WriteText(text, 2, 1);
                        },
                        {"S 74 00 C0",
                         "S 74 40 55 73 65 72 20 64 65 66 69 6E 65 64 20 63 68 61 72 20 23 30 30 3A 20 00"}},
        TransactionCase{"EmptyText",
                        [] {
                            // An empty text still sets the address and opens a data transfer,
                            // which then holds no characters.
                            std::string text;
                            WriteText(text, 1, 1);
                        },
                        {"S 74 00 80", "S 74 40"}},
        TransactionCase{"DefineChar0", [] { DefineChar(0, DIAMOND); },
                        {"S 74 00 40", "S 74 40 04 0A 11 15 15 11 0A 04"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitDisplay, ReleasesBothLinesBeforeTheFirstStart)
{
    const Bus bus = Observe(InitDisplay);
    // Guards the four indexes below; a shorter log would be read past its end.
    ASSERT_GE(bus.log.size(), 4u);
    EXPECT_EQ(bus.log[0], (PortAccess{'W', 0x3FB, 0x00}));
    EXPECT_EQ(bus.log[1], (PortAccess{'W', 0x3FC, 0x00}));
    EXPECT_EQ(bus.log[2], (PortAccess{'D', 0, 0}));
    // Data goes low only after both lines were released and a delay has passed. That fall under a
    // high clock is the start.
    EXPECT_EQ(bus.log[3], (PortAccess{'W', 0x3FB, 0x40}));
}

struct PositionCase {
    std::int16_t row;
    std::int16_t column;
    const char* address;
};

class TextPosition : public testing::TestWithParam<PositionCase> {};

// The byte is 0x80 + (row - 1) * 0x40 + column - 1, cut to eight bits. Row 2, column 40 gives 0x80
// + 0x40 + 0x27 = 0xE7, and row 3, column 1 gives 0x100, sent as 00. Rows and columns are not
// checked for range: column 65 of row 1 lands on C0, the start of row 2.
TEST_P(TextPosition, AddressByteIsTheLowByteOfTheDdramInstruction)
{
    const Bus bus = Observe([] {
        std::string text;
        WriteText(text, GetParam().row, GetParam().column);
    });
    ASSERT_FALSE(bus.transfers.empty());
    EXPECT_EQ(bus.transfers[0], std::string("S 74 00 ") + GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(RowsAndColumns, TextPosition,
                         testing::Values(PositionCase{1, 1, "80"}, PositionCase{1, 16, "8F"},
                                         PositionCase{2, 1, "C0"}, PositionCase{2, 40, "E7"},
                                         PositionCase{0, 1, "40"}, PositionCase{3, 1, "00"},
                                         PositionCase{3, 2, "01"}, PositionCase{1, 65, "C0"}));

struct NumberCase {
    std::int16_t number;
    const char* address;
};

class CharNumber : public testing::TestWithParam<NumberCase> {};

// The byte is 0x40 + 8 * number, cut to eight bits: 7 gives 0x78, 24 gives 0x100 and so 00, and -1
// gives 0x38. From 8 on the result leaves the 0x40 to 0x7F range.
TEST_P(CharNumber, AddressByteIsTheLowByteOfTheCgramInstruction)
{
    const Bus bus = Observe([] { DefineChar(GetParam().number, DIAMOND); });
    ASSERT_FALSE(bus.transfers.empty());
    EXPECT_EQ(bus.transfers[0], std::string("S 74 00 ") + GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Numbers, CharNumber,
                         testing::Values(NumberCase{0, "40"}, NumberCase{1, "48"}, NumberCase{7, "78"},
                                         NumberCase{8, "80"}, NumberCase{24, "00"},
                                         NumberCase{-1, "38"}));

struct RowCase {
    std::string row;
    const char* byte;
};

class PatternRow : public testing::TestWithParam<RowCase> {};

// A '1' in place one counts 16 and in place five 1; any other character counts 0. "11" gives 16 +
// 8 = 0x18, "1x1y1" gives 16 + 4 + 1 = 0x15, and a sixth place is ignored.
TEST_P(PatternRow, PlacesOneToFiveAreBitsFourToZero)
{
    const PatternRows rows = Rows(GetParam().row);
    const Bus bus = Observe([&] { DefineChar(0, rows); });
    std::string expected = "S 74 40";
    for (int r = 0; r < 8; ++r) {
        expected += std::string(" ") + GetParam().byte;
    }
    // The first transfer sets the address and the second carries the rows, so there must be two
    // before the second is compared.
    ASSERT_EQ(bus.transfers.size(), 2u);
    EXPECT_EQ(bus.transfers[1], expected);
    EXPECT_EQ(rows, Rows(GetParam().row));
}

INSTANTIATE_TEST_SUITE_P(Rows, PatternRow,
                         testing::Values(RowCase{"11111", "1F"}, RowCase{"10000", "10"},
                                         RowCase{"00001", "01"}, RowCase{"1", "10"},
                                         RowCase{"11", "18"}, RowCase{"", "00"},
                                         RowCase{"111111", "1F"}, RowCase{"000001", "00"},
                                         RowCase{"1x1y1", "15"}, RowCase{" 1 1 ", "0A"}));

TEST(WriteText, TranslatesSharpSInTheCallersTextAndSendsTheResult)
{
    // The literal is split because a hex escape takes in all hex digits that follow: B and C would
    // otherwise become part of it.
    std::string text = "A\xE1" "B\xE1" "C";
    const Bus bus = Observe([&] { WriteText(text, 1, 1); });
    ASSERT_EQ(bus.transfers.size(), 2u);
    EXPECT_EQ(bus.transfers[1], "S 74 40 41 E2 42 E2 43");
    // WriteText changes the caller's string itself, so the E2 bytes sent also stand in text
    // afterwards.
    EXPECT_EQ(text, "A\xE2" "B\xE2" "C");
}

TEST(WriteText, LeavesEveryOtherByteAsItIs)
{
    // The length of 4 keeps the zero byte and what follows it. E0 and E2 are the neighbours of the
    // translated E1, and E2 must not be translated a second time.
    std::string text = std::string("\xE2\x00\xE0\xFF", 4);
    const std::string before = text;
    const Bus bus = Observe([&] { WriteText(text, 1, 1); });
    ASSERT_EQ(bus.transfers.size(), 2u);
    EXPECT_EQ(bus.transfers[1], "S 74 40 E2 00 E0 FF");
    EXPECT_EQ(text, before);
}

}  // namespace
