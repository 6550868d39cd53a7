/*
 * Checks how the program starts and ends: whether the serial port is listed as a console, which
 * exit status follows a lost or a complete trace, and what a stop signal does to the bus. The exit
 * and signal tests fork a child, because they replace its standard output or end its process. They
 * empty the port log before the fork, so that what the parent finds there afterwards comes from
 * that child.
 */
#include "app/demo.h"
#include "app/startup.h"
#include "bus/bus.h"
#include "tests/support/capture.h"
#include "tests/support/line_decoder.h"
#include "tests/support/recording_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ConsolesCase {
    const char* name;
    const char* contents;
    bool serial_is_console;
};

class ConsolesFile : public testing::TestWithParam<ConsolesCase> {};

TEST_P(ConsolesFile, NamesTtyS0OnlyWhenItIsListed)
{
    // CTest runs the cases side by side: each needs a file of its own.
    const std::string path = testing::TempDir() + "consoles-" + GetParam().name + "-" + std::to_string(getpid());
    // The temporary stream closes at the end of this statement, so the contents are in the file
    // before SerialPortIsConsole reads it.
    std::ofstream(path) << GetParam().contents;
    EXPECT_EQ(SerialPortIsConsole(path.c_str()), GetParam().serial_is_console);
    std::remove(path.c_str());
}

// ttyS1 must not pass for ttyS0, a match on a later line counts, and a bare name without fields or
// line end is enough.
INSTANTIATE_TEST_SUITE_P(
    Lists, ConsolesFile,
    testing::Values(ConsolesCase{"SerialOnly", "ttyS0                -W- (EC  p a)    4:64\n", true},
                    ConsolesCase{"VirtualTerminal", "tty0                 -WU (EC p  )    4:1\n", false},
                    ConsolesCase{"SerialSecond", "tty0 -WU (EC p  ) 4:1\nttyS0 -W- (E  p  ) 4:64\n", true},
                    ConsolesCase{"OtherSerialPort", "ttyS1                -W- (EC  p a)    4:65\n", false},
                    ConsolesCase{"NameAlone", "ttyS0", true},
                    ConsolesCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsolesFile, AMissingFileListsNothing)
{
    EXPECT_FALSE(SerialPortIsConsole("/nonexistent/consoles"));
}

int RunDemoTo(const char* device, bool close_reader)
{
    int fd = -1;
    if (close_reader) {
        int ends[2];
        if (pipe(ends) != 0) {
            // Differs from the 1 the callers expect, so a failed setup cannot pass for a lost
            // trace.
            return 20;
        }
        close(ends[0]);
        fd = ends[1];
    } else {
        fd = open(device, O_WRONLY);
    }
    dup2(fd, STDOUT_FILENO);
    // By default the first write to a pipe without a reader would kill the child; with SIGPIPE
    // ignored the write fails with EPIPE and the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
    RunDemo();
    return DemoExitStatus();
}

void ExpectFullRunAndFailure(const ChildResult& child)
{
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 1);
    EXPECT_NE(child.err.find("the trace could not be written in full"), std::string::npos) << child.err;
    const std::vector<PortAccess> log = PortLog();
    EXPECT_EQ(PortWrites(log).size(), 2059u);
    EXPECT_EQ(DecodeTransfers(log).size(), 8u);
    EXPECT_TRUE(FinalLines(log).data_high);
    EXPECT_TRUE(FinalLines(log).clock_high);
}

TEST(ExitStatus, AFullDiskLosesTheTraceButNotTheBusTrafficAndEndsWith1)
{
    ResetPortLog();
    // /dev/full can be opened for writing, but every write to it fails with ENOSPC.
    ExpectFullRunAndFailure(RunInChild([] { return RunDemoTo("/dev/full", false); }));
}

TEST(ExitStatus, AClosedPipeLosesTheTraceButNotTheBusTrafficAndEndsWith1)
{
    ResetPortLog();
    ExpectFullRunAndFailure(RunInChild([] { return RunDemoTo(nullptr, true); }));
}

TEST(ExitStatus, AWrittenTraceEndsWith0AndNothingOnStandardError)
{
    ResetPortLog();
    const ChildResult child = RunInChild([] {
        RunDemo();
        return DemoExitStatus();
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(child.err, "");
    // One header line and 75 byte lines.
    EXPECT_EQ(std::count(child.out.begin(), child.out.end(), '\n'), 76);
}

struct StopCase {
    int signal;
    int status;
};

class StopSignal : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, ReleasesDataThenClockAndExitsWith128PlusTheSignal)
{
    ResetPortLog();
    const ChildResult child = RunInChild([] {
        InstallStopHandlers();
        BusStart();
        SetDataLine(0);  // both lines driven low when the signal comes
        // raise returns only after the handler has run, so the 0 below is reached only if the
        // handler comes back, and the status check then fails.
        raise(GetParam().signal);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), GetParam().status);

    const std::vector<PortAccess> writes = PortWrites(PortLog());
    ASSERT_EQ(writes.size(), 5u);
    // The first three writes come from the child's own calls, the last two from the handler. Data
    // rises while the clock is still low, so a device on the bus sees neither a start nor a stop.
    EXPECT_EQ(writes[3], (PortAccess{'W', 0x3FB, 0x00}));
    EXPECT_EQ(writes[4], (PortAccess{'W', 0x3FC, 0x00}));
}

// 128 + 2 for SIGINT, 128 + 15 for SIGTERM.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(StopCase{SIGINT, 130}, StopCase{SIGTERM, 143}));

}  // namespace
