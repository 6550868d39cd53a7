/*
 * Runs the demo once against the emulated port and checks the result from several sides. The suite
 * setup captures the printed trace; the tests then read the end state of the emulated hardware:
 * display memory, transfers seen by the slave, bus timing and the drawn picture. The tests share
 * that one run and only read it, so their order does not matter.
 */
#include "app/demo.h"
#include "sim/emulated_port.h"
#include "sim/report.h"
#include "tests/support/capture.h"
#include "tests/support/demo_expected.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Lines and columns count from 1; DdramAddress turns them into the index, so callers need not know
// where a line lies in memory.
std::string Line(const LcdController& lcd, int line, int columns)
{
    std::string text;
    for (int column = 1; column <= columns; ++column) {
        text += static_cast<char>(lcd.ddram[DdramAddress(line, column)]);
    }
    return text;
}

std::string TransferText(const Transfer& transfer)
{
    std::string text = "S";
    for (const ReceivedByte& byte : transfer.bytes) {
        // Room for a space, two hex digits and the closing null.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte.value);
        text += hex;
    }
    return text;
}

// The unchanged system on the emulated port and the real line delay.
class EmulatedRun : public testing::Test {
protected:
    // GoogleTest calls this once, before the suite's first test, so the totals checked below
    // belong to a single run.
    static void SetUpTestSuite() { trace = CaptureStdout(RunDemo); }
    static std::string trace;
    const Hardware& hw = EmulatedHardware();
};

std::string EmulatedRun::trace;

TEST_F(EmulatedRun, TheDisplayShowsBothTextsAndHoldsCharacter0)
{
    EXPECT_TRUE(hw.lcd.display_on);
    EXPECT_EQ(Line(hw.lcd, 1, 40), "Testtext in Zeile 1" + std::string(21, ' '));
    EXPECT_EQ(Line(hw.lcd, 2, 23), "User defined char #00: ");
    EXPECT_EQ(hw.lcd.ddram[DdramAddress(2, 24)], 0x00);
    // The text fills columns 1 to 23 and code 0 sits in column 24, so substr(24) starts at column
    // 25 and leaves 40 - 24 = 16 blanks.
    EXPECT_EQ(Line(hw.lcd, 2, 40).substr(24), std::string(16, ' '));
    const std::vector<std::uint8_t> diamond = {0x04, 0x0A, 0x11, 0x15, 0x15, 0x11, 0x0A, 0x04};
    EXPECT_EQ(std::vector<std::uint8_t>(hw.lcd.cgram.begin(), hw.lcd.cgram.begin() + 8), diamond);
    EXPECT_EQ(hw.lcd.defined_chars, 0x01);
}

TEST_F(EmulatedRun, TheSlaveSawTheEightTransfersWithEveryByteAcknowledged)
{
    EXPECT_EQ(hw.slave.starts, 1);
    EXPECT_EQ(hw.slave.repeated_starts, 7);
    std::vector<std::string> transfers;
    long acknowledged = 0;
    for (const Transfer& transfer : hw.slave.transfers) {
        transfers.push_back(TransferText(transfer));
        for (const ReceivedByte& byte : transfer.bytes) {
            acknowledged += byte.acknowledged;
        }
    }
    EXPECT_EQ(transfers, RUN_TRANSFERS);
    // The eight transfers hold 5 + 4 + 3 + 10 + 3 + 21 + 3 + 26 = 75 bytes, so the sum needs an
    // acknowledge from each.
    EXPECT_EQ(acknowledged, 75);
    EXPECT_TRUE(hw.slave.faults.empty());
    EXPECT_EQ(hw.writes, 2059);
    EXPECT_EQ(hw.reads, 75);
    EXPECT_TRUE(hw.wrong.empty());
    EXPECT_TRUE(hw.lines.scl && hw.lines.sda);
}

TEST_F(EmulatedRun, TheLineDelayMeetsStandardModeTiming)
{
    // A figure still at NOT_SEEN was never measured, so this is ruled out before the limits are
    // judged.
    EXPECT_NE(hw.timing.clock_high, NOT_SEEN);
    EXPECT_NE(hw.timing.clock_low, NOT_SEEN);
    EXPECT_NE(hw.timing.start_hold, NOT_SEEN);
    EXPECT_NE(hw.timing.bus_free, NOT_SEEN);
    EXPECT_TRUE(MeetsStandardMode(hw.timing)) << BusSummary(hw);
}

TEST_F(EmulatedRun, TheTraceShowsEveryAcknowledge)
{
    EXPECT_EQ(trace, ExpectedTrace([](std::size_t) { return 0; }));
}

TEST_F(EmulatedRun, ThePictureMarksTheUserCharacterInPlaceAndDrawsIt)
{
    const std::string picture = DisplayPicture(hw.lcd);
    EXPECT_NE(picture.find(" 1 |Testtext in Zeile 1     |\n"
                           " 2 |User defined char #00: *|\n"),
              std::string::npos)
        << picture;
    EXPECT_NE(picture.find("* line 2, column 24: user-defined character 0"), std::string::npos);
    EXPECT_NE(picture.find("User-defined character 0:\n"
                           "   ..#..  04\n"
                           "   .#.#.  0A\n"
                           "   #...#  11\n"
                           "   #.#.#  15\n"
                           "   #.#.#  15\n"
                           "   #...#  11\n"
                           "   .#.#.  0A\n"
                           "   ..#..  04\n"),
              std::string::npos)
        << picture;
}

}  // namespace
