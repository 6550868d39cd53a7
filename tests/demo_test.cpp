/*
 * Runs the whole demo against the recording port and checks what reaches the wire and what is
 * printed. RunWithStatus returns both from one run, with the status bytes as the single input. The
 * tests then decode the port log into transfers, or compare traces and writes between runs that
 * differ in their acknowledges.
 */
#include "app/demo.h"
#include "tests/support/capture.h"
#include "tests/support/demo_expected.h"
#include "tests/support/line_decoder.h"
#include "tests/support/recording_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DemoTrace {
    std::string out;
    std::vector<PortAccess> log;
};

// The status list is used over and over: one 0x00 answers all 75 reads, and a longer list is gone
// through in turn.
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
    ASSERT_EQ(RunBytes().size(), 75u);
    EXPECT_EQ(run.out, ExpectedTrace([](std::size_t) { return 0; }));
    EXPECT_EQ(run.out.size(), 33u + 75u * 32u);
}

// Noise in the other status bits must not reach the trace.
const std::vector<std::uint8_t> MIXED = {0x7F, 0x80, 0xB0, 0x00, 0xFF, 0x3B, 0xC4};

TEST(DemoRun, AcknowledgeBitsChangeOnlyTheAcknowledgeColumn)
{
    const DemoTrace answered = RunWithStatus({0x00});
    const DemoTrace silent = RunWithStatus({0xFF});
    const DemoTrace noisy = RunWithStatus(MIXED);

    // A missing acknowledge must change neither the number nor the order of writes, so the demo
    // sends the same bytes whether or not a display answers.
    EXPECT_EQ(PortWrites(silent.log), PortWrites(answered.log));
    EXPECT_EQ(PortWrites(noisy.log), PortWrites(answered.log));

    EXPECT_EQ(silent.out, ExpectedTrace([](std::size_t) { return 1; }));
    // Bit 7 is the digit expected: 0x7F gives 0 and 0xB0 gives 1. The 75 reads go through the
    // seven values ten times and then take the first five again.
    EXPECT_EQ(noisy.out, ExpectedTrace([](std::size_t i) { return MIXED[i % MIXED.size()] >> 7; }));
}

}  // namespace
