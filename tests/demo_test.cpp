#include "app/demo.h"
#include "tests/support/capture.h"
#include "tests/support/line_decoder.h"
#include "tests/support/recording_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The whole run as the wire carries it.
const std::vector<std::string> RUN_TRANSFERS = {
    "S 74 00 2A 0C 06",
    "S 74 00 01 02",
    "S 74 00 40",
    "S 74 40 04 0A 11 15 15 11 0A 04",
    "S 74 00 80",
    "S 74 40 54 65 73 74 74 65 78 74 20 69 6E 20 5A 65 69 6C 65 20 31",
    "S 74 00 C0",
    "S 74 40 55 73 65 72 20 64 65 66 69 6E 65 64 20 63 68 61 72 20 23 30 30 3A 20 00",
};

std::vector<int> RunBytes()
{
    std::vector<int> bytes;
    for (const std::string& transfer : RUN_TRANSFERS) {
        std::istringstream fields(transfer.substr(1));
        std::string hex;
        while (fields >> hex) {
            bytes.push_back(std::stoi(hex, nullptr, 16));
        }
    }
    return bytes;
}

std::string TraceLine(int byte, int ack)
{
    std::string line;
    for (int i = 7; i >= 0; --i) {
        line += std::string(" ") + char('0' + (byte >> i & 1)) + " ";
    }
    return line + "--> " + char('0' + ack) + " \r\n";
}

struct DemoTrace {
    std::string out;
    std::vector<PortAccess> log;
};

DemoTrace RunWithStatus(std::vector<std::uint8_t> status)
{
    ResetPortLog();
    SetStatusBytes(status);
    std::string out = CaptureStdout(RunDemo);
    return {out, PortLog()};
}

TEST(DemoRun, PutsTheEightTransfersOnTheWireAndEndsWithTheBusReleased)
{
    const DemoTrace run = RunWithStatus({0x00});
    EXPECT_EQ(DecodeTransfers(run.log), RUN_TRANSFERS);

    long writes = 0;
    long reads = 0;
    for (const PortAccess& access : run.log) {
        writes += access.kind == 'W';
        reads += access.kind == 'R';
    }
    EXPECT_EQ(writes, 2059);
    EXPECT_EQ(reads, 75);
    EXPECT_TRUE(FinalLines(run.log).data_high);
    EXPECT_TRUE(FinalLines(run.log).clock_high);
}

TEST(DemoRun, RedirectedTraceIsTheHeaderAndOneLinePerByte)
{
    const DemoTrace run = RunWithStatus({0x00});
    std::string expected = " -------- Data --------     Ack\r\n";
    for (int byte : RunBytes()) {
        expected += TraceLine(byte, 0);
    }
    ASSERT_EQ(RunBytes().size(), 75u);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.out.size(), 33u + 75u * 32u);
}

TEST(DemoRun, AcknowledgeBitsChangeOnlyTheAcknowledgeColumn)
{
    // Noise in the other status bits must not reach the trace.
    const std::vector<std::uint8_t> mixed = {0x7F, 0x80, 0xB0, 0x00, 0xFF, 0x3B, 0xC4};
    const DemoTrace answered = RunWithStatus({0x00});
    const DemoTrace silent = RunWithStatus({0xFF});
    const DemoTrace noisy = RunWithStatus(mixed);

    EXPECT_EQ(PortWrites(silent.log), PortWrites(answered.log));
    EXPECT_EQ(PortWrites(noisy.log), PortWrites(answered.log));

    std::string expected_silent = " -------- Data --------     Ack\r\n";
    std::string expected_noisy = expected_silent;
    const std::vector<int> bytes = RunBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        expected_silent += TraceLine(bytes[i], 1);
        expected_noisy += TraceLine(bytes[i], mixed[i % mixed.size()] >> 7);
    }
    EXPECT_EQ(silent.out, expected_silent);
    EXPECT_EQ(noisy.out, expected_noisy);
}

}  // namespace
