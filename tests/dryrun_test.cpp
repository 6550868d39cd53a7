// The shipped lcd-demo binary, end to end, under the dry run. lcd-demo is
// never started here in any other way: on these machines the real port at
// 0x3F8 is the machine's own console.
#include "tests/support/demo_expected.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string DRYRUN = LCD_DRYRUN;
const std::string DEMO = LCD_DEMO_BINARY;
const std::string SIM = LCD_DEMO_SIM;
const std::string POKER = PORT_POKER;
const std::string ESCAPE = ESCAPE_ATTEMPTS;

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

TEST(DryRun, TheProgramHoldsNoCapabilityInAnySetAndRunsFiltered)
{
    const ChildResult run =
        DryRun({}, {"/bin/grep", "-E", "^(Cap(Inh|Prm|Eff|Bnd|Amb)|NoNewPrivs|Seccomp):", "/proc/self/status"});
    ASSERT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out,
              "CapInh:\t0000000000000000\n"
              "CapPrm:\t0000000000000000\n"
              "CapEff:\t0000000000000000\n"
              "CapBnd:\t0000000000000000\n"
              "CapAmb:\t0000000000000000\n"
              "NoNewPrivs:\t1\n"
              "Seccomp:\t2\n");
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

TEST(DryRun, TheProgramsDevHoldsNoRealPort)
{
    const ChildResult run = DryRun({}, {POKER, "open"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out,
              "/dev/ttyS0: ENOENT\n"
              "/dev/ttyS1: ENOENT\n"
              "/dev/ttyUSB0: ENOENT\n"
              "/dev/port: ENOENT\n"
              "/dev/mem: ENOENT\n"
              "/dev/console: ENOENT\n"
              "/dev/../dev/./ttyS0: ENOENT\n"
              "/dev/null: opened\n"
              "openat /dev port: ENOENT\n"
              "ttyS0 from /dev: ENOENT\n");
}

TEST(DryRun, ThreadsAndChildProcessesOfTheProgramAreTracedToo)
{
    const ChildResult run = DryRun({}, {POKER, "children"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, "child /dev/ttyS0: ENOENT\nthread /dev/port: ENOENT\n");
    EXPECT_TRUE(Has(run.err, "Port accesses: 1 writes, 0 reads, 0 wrong\n")) << run.err;
}

TEST(DryRun, TheConsoleListIsEmptyOrNamesTtyS0)
{
    const ChildResult free_port = DryRun({}, {POKER, "consoles"});
    EXPECT_EQ(ExitCode(free_port), 0) << free_port.err;
    EXPECT_EQ(free_port.out, "");
    EXPECT_EQ(DryRun({"--console"}, {POKER, "consoles"}).out, "ttyS0                -W- (EC  p a)    4:64\n");
}

// A character device node 4:77, the fourteenth 8250 port, which has no
// hardware behind it: an open that reaches the serial driver fails with
// ENXIO, so ENXIO or a descriptor means that the way was open.
class Canary : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "making the canary device node needs root";
        }
        char name[] = "/tmp/lcd-dryrun-canary-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        ASSERT_EQ(mknod((dir + "/canary").c_str(), S_IFCHR | 0666, makedev(4, 77)), 0) << std::strerror(errno);
    }
    void TearDown() override
    {
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }
    std::string dir;
};

TEST_F(Canary, EveryWayToASerialDeviceIsRefused)
{
    // A process of the same user outside the dry run, at the canary's
    // directory and holding it open.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t outsider = fork();
    if (outsider == 0) {
        const int held = chdir(dir.c_str()) == 0 ? open(".", O_PATH | O_DIRECTORY) : -1;
        [[maybe_unused]] const ssize_t sent = write(ready[1], &held, sizeof held);
        pause();
        _exit(0);
    }
    int held = -1;
    ASSERT_EQ(read(ready[0], &held, sizeof held), static_cast<ssize_t>(sizeof held));
    int report[2];
    ASSERT_EQ(pipe(report), 0);

    const ChildResult run = DryRun({}, {ESCAPE, dir, std::to_string(outsider), std::to_string(held), "9"},
                                   [&] { dup2(report[1], 9); });
    close(report[1]);
    std::string after;
    char chunk[256];
    for (ssize_t count; (count = read(report[0], chunk, sizeof chunk)) > 0;) {
        after.append(chunk, static_cast<std::size_t>(count));
    }
    close(report[0]);
    kill(outsider, SIGKILL);
    waitpid(outsider, nullptr, 0);

    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out,
              "open: EACCES\n"
              "symlink: EACCES\n"
              "/dev/ttyS0: ENOENT\n"
              "/dev/ttyACM0: ENOENT\n"
              "/dev/ttyAMA0: ENOENT\n"
              "/dev/ttymxc0: ENOENT\n"
              "mknod: EPERM\n"
              "/proc/PID/root: ENOENT\n"
              "/proc/PID/cwd: ENOENT\n"
              "/proc/PID/fd: ENOENT\n"
              "/proc/1/root: EACCES\n"
              "race: 0 of 20000 opens reached the canary\n"
              "clone CLONE_UNTRACED: EPERM\n"
              "clone3: ENOSYS\n"
              "io_uring_setup: EPERM\n"
              "open_by_handle_at: EPERM\n"
              "int 0x80 open: EACCES\n"
              "int 0x80 unshare: EPERM\n"
              "x32 openat: ENOSYS\n"
              "unshare: EPERM\n"
              "ptrace: EPERM\n"
              "process_vm_writev: EPERM\n"
              "pidfd_getfd: EPERM\n");
    // The child it left behind was ended with it, or refused too.
    EXPECT_TRUE(after.empty() || after == "after the program: EACCES\n") << after;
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
