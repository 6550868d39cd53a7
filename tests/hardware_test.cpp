/*
 * Drives the simulated two-wire bus and display controller by hand and checks what they record.
 * Small helpers turn line changes into timed register writes on one Master. The tests build
 * starts, bytes and stops from them, then look at the slave's log, the display memory, the timing
 * figures or the VCD text. Order matters: a start needs both lines high and leaves the clock low,
 * which bits, stops and repeated starts rely on. The LcdController tests bypass the bus and pass
 * bytes straight to ControllerReceive.
 */
#include "sim/hardware.h"
#include "sim/report.h"
#include "sim/vcd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A bus master made by hand from register writes, one line change per step.
struct Master {
    Hardware hw;
    Nanoseconds step = 10000;
    // Time of the next register access. Writes advance it by one step, reads leave it alone.
    Nanoseconds now = 0;
};

void Lcr(Master& m, std::uint8_t value)
{
    // The write is stamped before time moves on, so the first one lands at 0 and the nth at (n -
    // 1) * step.
    HardwareOut(m.hw, PORT_LCR, value, 1, m.now);
    m.now += m.step;
}

void Mcr(Master& m, std::uint8_t value)
{
    HardwareOut(m.hw, PORT_MCR, value, 1, m.now);
    m.now += m.step;
}

// The register bits are inverted: setting 0x40 pulls data low, clearing it only releases the line.
void Sda(Master& m, bool high) { Lcr(m, high ? 0x00 : 0x40); }
void Scl(Master& m, bool high) { Mcr(m, high ? 0x00 : 0x01); }
// Reads the level on the line, which the slave can hold low after the master has released it.
bool DataHigh(Master& m) { return HardwareIn(m.hw, PORT_MSR, 1, m.now) & 0x80; }

void Start(Master& m)  // both lines high
{
    // Data falling under a high clock is the start condition. The clock then goes low so that data
    // may change for the first bit.
    Sda(m, false);
    Scl(m, false);
}

void RepeatedStart(Master& m)  // clock low
{
    // Data must be released before the clock rises; released afterwards, it would make a stop.
    Sda(m, true);
    Scl(m, true);
    Sda(m, false);
    Scl(m, false);
}

void Stop(Master& m)  // clock low
{
    // A byte ends with data released, so it is pulled low first to give the stop its rising edge
    // under a high clock.
    Sda(m, false);
    Scl(m, true);
    Sda(m, true);
}

// Sends the top count bits of value, highest first: 0xFF with a count of 5 sends bits 7 to 3. Data
// changes only while the clock is low, since a change under a high clock means start or stop. Each
// bit takes three writes, giving one step of high clock and two of low.
void Bits(Master& m, int value, int count)
{
    for (int i = 7; i > 7 - count; --i) {
        Sda(m, value >> i & 1);
        Scl(m, true);
        Scl(m, false);
    }
}

bool Byte(Master& m, int value)  // returns the acknowledge
{
    Bits(m, value, 8);
    // With the master's side released, a low level during the ninth clock can only come from the
    // slave, and low means acknowledged.
    Sda(m, true);
    Scl(m, true);
    const bool ack = !DataHigh(m);
    Scl(m, false);
    return ack;
}

std::vector<std::string> Faults(const Master& m) { return m.hw.slave.faults; }

// The clock rises once inside Stop, but that rise must count neither as a bit nor as a fault.
TEST(TwoWireSlave, StartAndStopFrameAnEmptyTransfer)
{
    Master m;
    Start(m);
    Stop(m);
    EXPECT_EQ(m.hw.slave.starts, 1);
    EXPECT_EQ(m.hw.slave.stops, 1);
    ASSERT_EQ(m.hw.slave.transfers.size(), 1u);
    EXPECT_TRUE(m.hw.slave.transfers[0].bytes.empty());
    EXPECT_EQ(m.hw.slave.state, ReceiverState::Idle);
    EXPECT_TRUE(Faults(m).empty());
}

TEST(TwoWireSlave, ItsAddressIsAcknowledgedFromTheEighthFallingEdgeToTheNinth)
{
    Master m;
    Start(m);
    Bits(m, 0x74, 8);
    // The last bit of 0x74 is 0, so the master has to let go here before a low level proves that
    // the slave is answering.
    Sda(m, true);
    EXPECT_FALSE(DataHigh(m)) << "held low before the acknowledge clock rises";
    Scl(m, true);
    EXPECT_FALSE(DataHigh(m));
    Scl(m, false);
    EXPECT_TRUE(DataHigh(m)) << "released at the ninth falling edge";

    ASSERT_EQ(m.hw.slave.transfers.size(), 1u);
    ASSERT_EQ(m.hw.slave.transfers[0].bytes.size(), 1u);
    EXPECT_EQ(m.hw.slave.transfers[0].bytes[0].value, 0x74);
    EXPECT_TRUE(m.hw.slave.transfers[0].bytes[0].acknowledged);
}

// The slave still logs all three bytes of a transfer meant for another address, but passes none of
// them to the display.
TEST(TwoWireSlave, AnotherAddressGetsNoAnswerAndReachesNoDisplay)
{
    Master m;
    Start(m);
    EXPECT_FALSE(Byte(m, 0x76));
    EXPECT_FALSE(Byte(m, 0x40));
    EXPECT_FALSE(Byte(m, 'A'));
    Stop(m);
    ASSERT_EQ(m.hw.slave.transfers.size(), 1u);
    EXPECT_EQ(m.hw.slave.transfers[0].bytes.size(), 3u);
    EXPECT_EQ(m.hw.lcd.data_bytes + m.hw.lcd.instructions, 0);
    EXPECT_TRUE(Faults(m).empty());
}

TEST(TwoWireSlave, AnAbsentDisplayNeverAnswers)
{
    Master m;
    m.hw.slave.present = false;
    Start(m);
    EXPECT_FALSE(Byte(m, 0x74));
    EXPECT_FALSE(Byte(m, 0x00));
    EXPECT_EQ(m.hw.lcd.instructions, 0);
}

// The first transfer sets the display address to 0 and the second writes 'A' there, so the address
// must survive the repeated start. That start has its own counter, and starts stays at 1.
TEST(TwoWireSlave, ARepeatedStartOpensTheNextTransferWithoutAStop)
{
    Master m;
    Start(m);
    EXPECT_TRUE(Byte(m, 0x74));
    EXPECT_TRUE(Byte(m, 0x00));
    EXPECT_TRUE(Byte(m, 0x80));
    RepeatedStart(m);
    EXPECT_TRUE(Byte(m, 0x74));
    EXPECT_TRUE(Byte(m, 0x40));
    EXPECT_TRUE(Byte(m, 'A'));
    EXPECT_EQ(m.hw.slave.starts, 1);
    EXPECT_EQ(m.hw.slave.repeated_starts, 1);
    EXPECT_EQ(m.hw.slave.stops, 0);
    ASSERT_EQ(m.hw.slave.transfers.size(), 2u);
    EXPECT_TRUE(m.hw.slave.transfers[1].repeated_start);
    EXPECT_EQ(m.hw.lcd.ddram[0x00], 'A');
    EXPECT_TRUE(Faults(m).empty());
}

// The clock rise that prepares the start or stop is not counted as a bit, hence 3 and 5 in the
// messages. Messages number transfers from 1, while the vector counts from 0. The unfinished byte
// is not logged, which leaves only the address.
TEST(TwoWireSlave, AStartOrStopInsideAByteIsALineFault)
{
    Master cut_by_start;
    Start(cut_by_start);
    Byte(cut_by_start, 0x74);
    Bits(cut_by_start, 0x00, 3);
    RepeatedStart(cut_by_start);
    EXPECT_EQ(Faults(cut_by_start),
              std::vector<std::string>{"transfer 1: byte cut short by a repeated start after 3 bits"});
    EXPECT_EQ(cut_by_start.hw.slave.transfers[0].bytes.size(), 1u);

    Master cut_by_stop;
    Start(cut_by_stop);
    Bits(cut_by_stop, 0xFF, 5);
    Stop(cut_by_stop);
    EXPECT_EQ(Faults(cut_by_stop), std::vector<std::string>{"transfer 1: byte cut short by a stop after 5 bits"});
}

// The controller's instruction set, fed as the slave hands bytes on.
void Send(LcdController& lcd, std::uint8_t control, const std::vector<std::uint8_t>& payload)
{
    // Position 1 is the control byte and the payload follows from 2, because position 0 in a
    // transfer is the address. Control 0x00 announces instructions, 0x40 data.
    ControllerReceive(lcd, 1, control);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        ControllerReceive(lcd, static_cast<int>(i) + 2, payload[i]);
    }
}

TEST(LcdController, InitialisationSwitchesTheDisplayOnAndIncrements)
{
    LcdController lcd;
    EXPECT_FALSE(lcd.display_on);
    // In 0x0C the display bit 0x04 is set while cursor 0x02 and blink 0x01 are clear; 0x06 selects
    // increment.
    Send(lcd, 0x00, {0x2A, 0x0C, 0x06});
    EXPECT_EQ(lcd.function_set, 0x2A);
    EXPECT_TRUE(lcd.display_on);
    EXPECT_FALSE(lcd.cursor_on);
    EXPECT_FALSE(lcd.blink_on);
    EXPECT_TRUE(lcd.increment);
}

TEST(LcdController, DataGoesWhereTheLastAddressInstructionPointed)
{
    LcdController lcd;
    Send(lcd, 0x00, {0x80 + 0x26});
    Send(lcd, 0x40, {'x', 'y', 'z'});
    EXPECT_EQ(lcd.ddram[0x26], 'x');
    EXPECT_EQ(lcd.ddram[0x27], 'y');
    EXPECT_EQ(lcd.ddram[0x40], 'z') << "line 1 runs on into line 2";

    Send(lcd, 0x00, {0x80 + 0x67});
    Send(lcd, 0x40, {'e', 'f'});
    EXPECT_EQ(lcd.ddram[0x67], 'e');
    EXPECT_EQ(lcd.ddram[0x00], 'f') << "line 2 runs on into line 1";

    // 0x48 selects CGRAM address 8, the first row of character 1, which is why bit 1 of
    // defined_chars is set. DDRAM address 0x01 was next in line after 'f', so stray data would
    // show up there.
    Send(lcd, 0x00, {0x48});
    Send(lcd, 0x40, {0x01, 0x02, 0x03});
    EXPECT_EQ(lcd.cgram[8], 0x01);
    EXPECT_EQ(lcd.cgram[10], 0x03);
    EXPECT_EQ(lcd.defined_chars, 0x02);
    EXPECT_EQ(lcd.ddram[0x01], ' ') << "CGRAM data never reach DDRAM";
}

TEST(LcdController, ClearBlanksAndHomesAndReturnHomeLeavesTheText)
{
    LcdController lcd;
    Send(lcd, 0x00, {0x80 + 5});
    Send(lcd, 0x40, {'a', 'b'});
    Send(lcd, 0x00, {0x02});
    Send(lcd, 0x40, {'c'});
    EXPECT_EQ(lcd.ddram[0], 'c');
    EXPECT_EQ(lcd.ddram[5], 'a');

    Send(lcd, 0x00, {0x40, 0x01});  // CGRAM selected, then clear
    EXPECT_EQ(lcd.ddram[5], ' ');
    // Clear must also switch back from CGRAM to DDRAM address 0, otherwise 'd' would land in
    // cgram[0].
    Send(lcd, 0x40, {'d'});
    EXPECT_EQ(lcd.ddram[0], 'd');
    EXPECT_EQ(lcd.cgram[0], 0x00);
}

TEST(LcdController, EntryModeDecrementWritesBackwards)
{
    LcdController lcd;
    // Going down from 0x41, the step below 0x40 jumps back over the gap to 0x27.
    Send(lcd, 0x00, {0x04, 0x80 + 0x41});
    Send(lcd, 0x40, {'a', 'b', 'c'});
    EXPECT_EQ(lcd.ddram[0x41], 'a');
    EXPECT_EQ(lcd.ddram[0x40], 'b');
    EXPECT_EQ(lcd.ddram[0x27], 'c');
}

// One byte with its start, every line change step nanoseconds after the last.
Master TimedByte(Nanoseconds step)
{
    Master m;
    m.step = step;
    Sda(m, true);  // the lines as found, released
    Start(m);
    Byte(m, 0x74);
    return m;
}

TEST(BusTiming, FiguresAreTheShortestPhasesOfTheRun)
{
    // The low clock spans two steps because data changes in the middle of it, hence 10000 against
    // 5000 for the others.
    const Master m = TimedByte(5000);
    EXPECT_EQ(m.hw.timing.clock_high, 5000);
    EXPECT_EQ(m.hw.timing.clock_low, 10000);
    EXPECT_EQ(m.hw.timing.start_hold, 5000);
    EXPECT_EQ(m.hw.timing.bus_free, 5000);
    EXPECT_TRUE(MeetsStandardMode(m.hw.timing));
    EXPECT_NE(BusSummary(m.hw).find("timing: meets I2C standard mode"), std::string::npos);
}

TEST(BusTiming, APhaseBelowTheMinimumFailsTheVerdict)
{
    const Master m = TimedByte(3000);
    EXPECT_EQ(m.hw.timing.clock_high, 3000);
    EXPECT_FALSE(MeetsStandardMode(m.hw.timing));
    const std::string summary = BusSummary(m.hw);
    EXPECT_NE(summary.find("shortest clock high      3.0 us  (standard mode: at least 4.0 us)  TOO SHORT"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("timing: too fast for I2C standard mode"), std::string::npos);
}

TEST(Vcd, EveryLineChangeAtItsOwnTimeAfterTheFirstAccess)
{
    Master m;
    m.step = 5000;
    Sda(m, true);
    Start(m);
    Byte(m, 0x74);
    const std::string vcd = VcdText(m.hw);
    EXPECT_EQ(vcd.substr(0, vcd.find("#5000")),
              "$version lcd-demo bus lines $end\n"
              "$timescale 1ns $end\n"
              "$scope module bus $end\n"
              "$var wire 1 c SCL $end\n"
              "$var wire 1 d SDA $end\n"
              "$upscope $end\n"
              "$enddefinitions $end\n"
              "#0\n$dumpvars\n1c\n1d\n$end\n");
    EXPECT_NE(vcd.find("#5000\n0d\n#10000\n0c\n"), std::string::npos);
    // The ninth fall is the 30th write; the slave lets go of the data line
    // in answer, 1 ns later.
    EXPECT_NE(vcd.find("#145000\n0c\n#145001\n1d\n"), std::string::npos) << vcd;
}

}  // namespace
