/*
 * Pins the bus routines to an exact sequence of register accesses and delays, and SendByte also to
 * its printed trace. A test empties the port log, sets the status bytes that reads will return,
 * runs one routine and compares the whole log. The expected logs are put together from the small
 * helpers below, so a byte is eight data bit sequences followed by one acknowledge sequence. The
 * last test uses the count of printed characters stored with an access to check how printing and
 * line changes interleave.
 */
#include "bus/bus.h"
#include "bus/uart.h"
#include "tests/support/capture.h"
#include "tests/support/recording_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The recorded log holds delays as entries of kind 'D' with no port or value, so a missing or
// misplaced delay fails a comparison just as a wrong write does.
const PortAccess DELAY = {'D', 0, 0};
PortAccess Lcr(std::uint8_t value) { return {'W', UART_LCR, value}; }
PortAccess Mcr(std::uint8_t value) { return {'W', UART_MCR, value}; }
PortAccess Msr(std::uint8_t value) { return {'R', UART_MSR, value}; }

void Append(std::vector<PortAccess>& to, const std::vector<PortAccess>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The data line is set through LCR while the clock is still low, then MCR 0x00 lets the clock rise
// and 0x01 pulls it low again. LCR 0x40 drives data low for a 0, and 0x00 releases it for a 1.
const std::vector<PortAccess> DATA_BIT_1 = {Lcr(0x00), DELAY, Mcr(0x00), DELAY, Mcr(0x01), DELAY};
const std::vector<PortAccess> DATA_BIT_0 = {Lcr(0x40), DELAY, Mcr(0x00), DELAY, Mcr(0x01), DELAY};

std::vector<PortAccess> Acknowledge(std::uint8_t status)
{
    // Data is released first so that the slave can hold it low, and the status is read while the
    // clock is high. No delay stands between the two writes.
    return {Lcr(0x00), Mcr(0x00), DELAY, Msr(status), Mcr(0x01), DELAY};
}

struct ConditionCase {
    const char* name;
    std::function<void()> condition;
    std::vector<PortAccess> accesses;
};

class BusCondition : public testing::TestWithParam<ConditionCase> {};

TEST_P(BusCondition, MakesExactlyTheseAccesses)
{
    ResetPortLog();
    SetStatusBytes({});
    GetParam().condition();
    EXPECT_EQ(PortLog(), GetParam().accesses);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, BusCondition,
    testing::Values(
        ConditionCase{"Idle", BusIdle, {Lcr(0x00), Mcr(0x00), DELAY}},
        ConditionCase{"Start", BusStart, {Lcr(0x40), DELAY, Mcr(0x01), DELAY}},
        ConditionCase{"DataBit1", [] { SetDataLine(1); ClockPulse(); }, DATA_BIT_1},
        ConditionCase{"DataBit0", [] { SetDataLine(0); ClockPulse(); }, DATA_BIT_0},
        ConditionCase{"Acknowledge", [] { ReadAck(); }, Acknowledge(0x00)},
        ConditionCase{"Stop", BusStop, {Mcr(0x00), DELAY, Lcr(0x00), DELAY}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AckCase {
    std::uint8_t status;
    std::int16_t ack;
};

class ReadAckStatus : public testing::TestWithParam<AckCase> {};

// ReadAck gives bit 7 as 1 or 0: 0xB0 yields 1, while 0x7F, with the seven lower bits set, yields
// 0.
TEST_P(ReadAckStatus, OnlyBit7OfTheStatusCounts)
{
    ResetPortLog();
    SetStatusBytes({GetParam().status});
    EXPECT_EQ(ReadAck(), GetParam().ack);
    EXPECT_EQ(PortLog(), Acknowledge(GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(StatusBytes, ReadAckStatus,
                         testing::Values(AckCase{0x80, 1}, AckCase{0xB0, 1}, AckCase{0xFF, 1},
                                         AckCase{0x00, 0}, AckCase{0x7F, 0}));

struct ByteCase {
    std::int16_t value;
    std::uint8_t status;
    const char* trace;
    std::uint8_t on_the_wire;
};

class SendByteCase : public testing::TestWithParam<ByteCase> {};

TEST_P(SendByteCase, SendsTheLowEightBitsAndPrintsTheirTraceLine)
{
    ResetPortLog();
    SetStatusBytes({GetParam().status});
    std::int16_t value = GetParam().value;
    const std::string printed = CaptureStdout([&] { SendByte(value); });

    EXPECT_EQ(printed, std::string(GetParam().trace) + "\r\n");
    // The caller's value keeps its upper bits, even where only the low eight are sent, as with
    // 0x174.
    EXPECT_EQ(value, GetParam().value);

    std::vector<PortAccess> expected;
    for (int i = 7; i >= 0; --i) {
        // The shift binds tighter than the &, so this picks bit i, highest first: 0x74 gives 0 1 1
        // 1 0 1 0 0.
        Append(expected, (GetParam().on_the_wire >> i & 1) ? DATA_BIT_1 : DATA_BIT_0);
    }
    Append(expected, Acknowledge(GetParam().status));
    EXPECT_EQ(PortLog(), expected);
}

// Values beyond eight bits lose the upper part: 0x174 is sent as 0x74, 256 as 0x00 and -1 as 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Bytes, SendByteCase,
    testing::Values(ByteCase{0x74, 0x00, " 0  1  1  1  0  1  0  0 --> 0 ", 0x74},
                    ByteCase{0x00, 0x00, " 0  0  0  0  0  0  0  0 --> 0 ", 0x00},
                    ByteCase{0xFF, 0x80, " 1  1  1  1  1  1  1  1 --> 1 ", 0xFF},
                    ByteCase{0x2A, 0xFF, " 0  0  1  0  1  0  1  0 --> 1 ", 0x2A},
                    ByteCase{0x174, 0x00, " 0  1  1  1  0  1  0  0 --> 0 ", 0x74},
                    ByteCase{256, 0x7F, " 0  0  0  0  0  0  0  0 --> 0 ", 0x00},
                    ByteCase{-1, 0xB0, " 1  1  1  1  1  1  1  1 --> 1 ", 0xFF}));

TEST(SendByteTiming, EachItemIsPrintedBetweenItsLineOperations)
{
    ResetPortLog();
    SetStatusBytes({0x00});
    CaptureStdout([] { SendByte(0x74); });
    const std::vector<PortAccess> log = PortLog();
    // Eight bits of six accesses and an acknowledge of six make 54; the assertion keeps the
    // indexes below within the log.
    ASSERT_EQ(log.size(), 8 * DATA_BIT_1.size() + 6);

    // A bit's digit goes out after its data line is set and before the clock
    // rises for it, so it lengthens the bit's setup time.
    for (std::size_t bit = 0; bit < 8; ++bit) {
        const PortAccess& data = log[bit * 6];
        const PortAccess& clock_rise = log[bit * 6 + 2];
        // A digit takes three characters, so for bit 2 the data line is set after 6 characters and
        // the clock rises after 9.
        EXPECT_EQ(data.printed, static_cast<long>(3 * bit)) << "bit " << bit;
        EXPECT_EQ(clock_rise.printed, static_cast<long>(3 * bit + 3)) << "bit " << bit;
    }
    // The arrow before the acknowledge clock, the digit and line end after it.
    const std::size_t ack = 48;
    // 24 characters of digits and 3 of the arrow make 27. The count is still 27 when the clock is
    // pulled low again, so the acknowledge digit is printed after that.
    EXPECT_EQ(log[ack].printed, 27);
    EXPECT_EQ(log[ack + 3].kind, 'R');
    EXPECT_EQ(log[ack + 4].printed, 27);
}

}  // namespace
