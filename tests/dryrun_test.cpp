// The shipped lcd-demo binary, end to end, under the dry run. lcd-demo is
// never started here in any other way: on these machines the real port at
// 0x3F8 is the machine's own console.
#include "tests/support/demo_expected.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string DRYRUN = LCD_DRYRUN;
const std::string DEMO = LCD_DEMO_BINARY;
const std::string SIM = LCD_DEMO_SIM;
const std::string POKER = PORT_POKER;

ChildResult DryRun(std::vector<std::string> options, const std::vector<std::string>& program,
                   const std::function<void()>& prepare = {})
{
    std::vector<std::string> command = {DRYRUN};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--");
    command.insert(command.end(), program.begin(), program.end());
    return RunProgram(command, prepare);
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// From the display picture to the end of the bus line, the part that the
// dry run and lcd-demo-sim print alike.
std::string DisplayAndTransfers(const std::string& err)
{
    const std::size_t from = err.find("Display (");
    const std::size_t to = err.find('\n', err.find("bytes sent"));
    return from == std::string::npos || to == std::string::npos ? "" : err.substr(from, to - from);
}

const char* const ALL_ACCESSES = "Port accesses: 2059 writes, 75 reads, 0 wrong\n";
const char* const RELEASED = "At the end: UART_LCR 0x00, UART_MCR 0x00: data line released, clock line released\n";
const char* const NO_ACCESS = "Port accesses: 0 writes, 0 reads, 0 wrong\n";

TEST(DryRun, TheProgramHoldsNoPortRightInAnyCapabilitySet)
{
    const ChildResult run = DryRun({}, {"/bin/grep", "-E", "^(Cap(Inh|Prm|Eff|Bnd|Amb)|NoNewPrivs):", "/proc/self/status"});
    ASSERT_EQ(ExitCode(run), 0) << run.err;
    std::istringstream lines(run.out);
    std::string name;
    std::string value;
    int sets = 0;
    while (lines >> name >> value) {
        if (name == "NoNewPrivs:") {
            EXPECT_EQ(value, "1") << "a setcap binary could regain the right on exec";
        } else {
            EXPECT_EQ(std::stoull(value, nullptr, 16) & (1ull << 17), 0u) << name << " holds CAP_SYS_RAWIO";
            ++sets;
        }
    }
    EXPECT_EQ(sets, 5) << run.out;
}

TEST(DryRun, LcdDemoRunsAsOnTheEmulatedPort)
{
    const ChildResult run = DryRun({}, {DEMO});
    const ChildResult sim = RunProgram({SIM});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, sim.out);
    EXPECT_EQ(run.out, ExpectedTrace([](std::size_t) { return 0; }));
    EXPECT_EQ(DisplayAndTransfers(run.err), DisplayAndTransfers(sim.err));
    EXPECT_TRUE(Has(run.err, " 2 |User defined char #00: *|")) << run.err;
    EXPECT_TRUE(Has(run.err, "in 8 transfers (1 start, 7 repeated starts, 0 stops)")) << run.err;
    EXPECT_TRUE(Has(run.err, ALL_ACCESSES)) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
    EXPECT_TRUE(Has(run.err, "line faults: none")) << run.err;
    EXPECT_TRUE(Has(run.err, "approximate")) << run.err;
}

TEST(DryRun, WithNoDisplayOnlyTheAcknowledgeDigitsChange)
{
    const ChildResult run = DryRun({"--absent"}, {DEMO});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, ExpectedTrace([](std::size_t) { return 1; }));
    EXPECT_TRUE(Has(run.err, "75 bytes sent, 0 acknowledged")) << run.err;
    EXPECT_TRUE(Has(run.err, ALL_ACCESSES)) << run.err;
}

struct Refusal {
    const char* name;
    const char* option;
    const char* message;
};

class LcdDemoRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(LcdDemoRefuses, BeforeAnyPortAccessOrOutput)
{
    const ChildResult run = DryRun({GetParam().option}, {DEMO});
    EXPECT_EQ(ExitCode(run), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, GetParam().message)) << run.err;
    EXPECT_TRUE(Has(run.err, NO_ACCESS)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Machines, LcdDemoRefuses,
    testing::Values(Refusal{"NoPortRight", "--deny-ports",
                            "lcd-demo: no access to the serial port registers 0x3FB-0x3FE (Operation not permitted): "
                            "run as root, or grant the right once with 'setcap cap_sys_rawio+ep lcd-demo'\n"},
                    Refusal{"SerialConsole", "--console",
                            "lcd-demo: the first serial port (ttyS0) is this machine's system console"}),
    [](const auto& info) { return std::string(info.param.name); });

void ExpectLostTraceButWholeRun(const ChildResult& run)
{
    EXPECT_EQ(ExitCode(run), 1) << run.err;
    EXPECT_TRUE(Has(run.err, "lcd-demo: the trace could not be written in full")) << run.err;
    EXPECT_TRUE(Has(run.err, ALL_ACCESSES)) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
}

TEST(DryRun, AFullDiskStopsNeitherTheBusNorTheProgram)
{
    ExpectLostTraceButWholeRun(DryRun({}, {DEMO}, [] { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); }));
}

TEST(DryRun, AReaderThatGoesAwayStopsNeitherTheBusNorTheProgram)
{
    ExpectLostTraceButWholeRun(DryRun({}, {DEMO}, [] {
        int ends[2];
        if (pipe(ends) == 0) {
            close(ends[0]);
            dup2(ends[1], STDOUT_FILENO);
        }
    }));
}

TEST(DryRun, AnInterruptReleasesBothLinesAndEndsWith130)
{
    const ChildResult run = DryRun({"--interrupt-after", "300"}, {DEMO});
    EXPECT_EQ(ExitCode(run), 130) << run.err;
    // 300 accesses reach into the second byte of the character's address
    // transfer; the signal is taken before the next one, and the handler's
    // two writes follow. They release data while the clock is high: a stop.
    EXPECT_TRUE(Has(run.err, "Port accesses: 292 writes, 10 reads, 0 wrong\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "line fault: transfer 3: byte cut short by a stop after 2 bits")) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
}

TEST(DryRun, WrongAccessesAreReportedAndChangeNothing)
{
    const ChildResult run = DryRun({}, {POKER, "wrong"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, "inw 0x3FE: FFFF, inb 0x3FE: 00\n");
    EXPECT_TRUE(Has(run.err, "Port accesses: 1 writes, 1 reads, 3 wrong\n"
                             "  wrong access: out to port 0x3FF, 8 bits, value 0x55\n"
                             "  wrong access: in from port 0x3FE, 16 bits\n"
                             "  wrong access: out to port 0x080, 8 bits, value 0xAA\n"))
        << run.err;
    EXPECT_TRUE(Has(run.err, "At the end: UART_LCR 0x40, UART_MCR 0x00: data line driven low")) << run.err;
}

TEST(DryRun, AnyOtherFaultIsTheProgramsOwn)
{
    const ChildResult run = DryRun({}, {POKER, "segv"});
    EXPECT_EQ(ExitCode(run), 128 + SIGSEGV) << run.err;
}

TEST(DryRun, DeviceFilesOfRealPortsAreKeptFromTheProgram)
{
    const ChildResult run = DryRun({}, {POKER, "open"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out,
              "/dev/ttyS0: EACCES\n"
              "/dev/ttyS1: EACCES\n"
              "/dev/ttyUSB0: EACCES\n"
              "/dev/port: EACCES\n"
              "/dev/mem: EACCES\n"
              "/dev/console: EACCES\n"
              "/dev/../dev/./ttyS0: EACCES\n"
              "/dev/null: opened\n"
              "openat /dev port: EACCES\n"
              "ttyS0 from /dev: EACCES\n");
}

TEST(DryRun, ThreadsAndChildProcessesOfTheProgramAreTracedToo)
{
    const ChildResult run = DryRun({}, {POKER, "children"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, "child /dev/ttyS0: EACCES\nthread /dev/port: EACCES\n");
    EXPECT_TRUE(Has(run.err, "Port accesses: 1 writes, 0 reads, 0 wrong\n")) << run.err;
}

TEST(DryRun, TheConsoleListIsMissingOrNamesTtyS0)
{
    EXPECT_EQ(DryRun({}, {POKER, "consoles"}).out, "/proc/consoles: ENOENT\n");
    EXPECT_EQ(DryRun({"--console"}, {POKER, "consoles"}).out, "ttyS0                -W- (EC  p a)    4:64\n");
}

struct BadUse {
    const char* name;
    std::vector<std::string> command;
    const char* message;
};

class DryRunBadUse : public testing::TestWithParam<BadUse> {};

TEST_P(DryRunBadUse, EndsWith2AndSaysWhy)
{
    std::vector<std::string> command = {DRYRUN};
    command.insert(command.end(), GetParam().command.begin(), GetParam().command.end());
    const ChildResult run = RunProgram(command);
    EXPECT_EQ(ExitCode(run), 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, GetParam().message)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DryRunBadUse,
    testing::Values(BadUse{"NoProgram", {"--absent"}, "lcd-dryrun: no program to run\nusage: lcd-dryrun"},
                    BadUse{"UnknownOption", {"--fast", "--", "/bin/true"}, "lcd-dryrun: unknown option --fast\n"},
                    BadUse{"BadCount", {"--interrupt-after", "x", "--", "/bin/true"}, "--interrupt-after takes"},
                    BadUse{"NoSuchProgram", {"--", "/nonexistent/program"},
                           "lcd-dryrun: cannot start /nonexistent/program: No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
