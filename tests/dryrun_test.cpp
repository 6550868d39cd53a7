// The shipped lcd-demo binary, end to end, under the dry run. lcd-demo is
// never started here in any other way: on these machines the real port at
// 0x3F8 is the machine's own console.
#include "tests/support/demo_expected.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string DRYRUN = LCD_DRYRUN;
const std::string DEMO = LCD_DEMO_BINARY;
const std::string SIM = LCD_DEMO_SIM;
const std::string POKER = PORT_POKER;
const std::string ESCAPE = ESCAPE_ATTEMPTS;
const std::string TTY = LCD_DEMO_TTY;

// Builds the command as dry run, its options, "--", then the program with its arguments, so that
// options after the "--" belong to the program. prepare is handed to RunProgram; the tests below
// use it to replace descriptors or load a system call filter for the command.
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
    // The cut runs from the display heading to the end of the line with "bytes sent". If either
    // mark is missing, the result is empty.
    const std::size_t from = err.find("Display (");
    const std::size_t to = err.find('\n', err.find("bytes sent"));
    return from == std::string::npos || to == std::string::npos ? "" : err.substr(from, to - from);
}

// One read per byte sent, 75 in all, taken during the acknowledge clock. The same counts hold
// without a display, as the program goes on after a missing acknowledge.
const char* const ALL_ACCESSES = "Port accesses: 2059 writes, 75 reads, 0 wrong\n";
// Both registers at 0x00 mean that neither line is driven low, which is how a run has to leave the
// bus, whether it ends normally or is interrupted.
const char* const RELEASED = "At the end: UART_LCR 0x00, UART_MCR 0x00: data line released, clock line released\n";
const char* const NO_ACCESS = "Port accesses: 0 writes, 0 reads, 0 wrong\n";

TEST(DryRun, TheProgramHoldsNoCapabilityInAnySetAndRunsFiltered)
{
    // grep is itself the contained program here, so /proc/self/status shows exactly what a program
    // started by the dry run is given. Seccomp 2 stands for filter mode.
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
    // The output is compared twice: with the simulator's, and with a trace built by the test
    // support code. An error shared by both programs would still fail the second comparison.
    EXPECT_EQ(run.out, sim.out);
    EXPECT_EQ(run.out, ExpectedTrace([](std::size_t) { return 0; }));
    EXPECT_EQ(DisplayAndTransfers(run.err), DisplayAndTransfers(sim.err));
    EXPECT_TRUE(Has(run.err, " 2 |User defined char #00: *|")) << run.err;
    // 1 + 7 = 8: the bus is not closed by a stop between transfers, so the first start alone
    // begins from idle.
    EXPECT_TRUE(Has(run.err, "in 8 transfers (1 start, 7 repeated starts, 0 stops)")) << run.err;
    EXPECT_TRUE(Has(run.err, ALL_ACCESSES)) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
    EXPECT_TRUE(Has(run.err, "line faults: none")) << run.err;
    EXPECT_TRUE(Has(run.err, "approximate")) << run.err;
}

TEST(DryRun, WithNoDisplayOnlyTheAcknowledgeDigitsChange)
{
    // Nothing pulls data low at the acknowledge clock, so it reads as 1 for each byte, while the
    // sequence of accesses stays as long as before.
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

// A refusal has to come before anything is touched: status 1, nothing on standard output and no
// port access counted, not even a read.
TEST_P(LcdDemoRefuses, BeforeAnyPortAccessOrOutput)
{
    const ChildResult run = DryRun({GetParam().option}, {DEMO});
    EXPECT_EQ(ExitCode(run), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, GetParam().message)) << run.err;
    EXPECT_TRUE(Has(run.err, NO_ACCESS)) << run.err;
}

// The options make the dry run look like a machine that denies the port right, or like one whose
// console is ttyS0. The first message is matched up to its line end, the second just in its
// opening words.
INSTANTIATE_TEST_SUITE_P(
    Machines, LcdDemoRefuses,
    testing::Values(Refusal{"NoPortRight", "--deny-ports",
                            "lcd-demo: no access to the serial port registers 0x3FB-0x3FE (Operation not permitted): "
                            "run as root, or grant the right once with 'setcap cap_sys_rawio+ep lcd-demo'\n"},
                    Refusal{"SerialConsole", "--console",
                            "lcd-demo: the first serial port (ttyS0) is this machine's system console"}),
    [](const auto& info) { return std::string(info.param.name); });

// Losing the trace must show in the exit status and a message, yet the accesses and the final line
// levels are those of an undisturbed run. Stopping halfway would leave the display partly written.
void ExpectLostTraceButWholeRun(const ChildResult& run)
{
    EXPECT_EQ(ExitCode(run), 1) << run.err;
    EXPECT_TRUE(Has(run.err, "lcd-demo: the trace could not be written in full")) << run.err;
    EXPECT_TRUE(Has(run.err, ALL_ACCESSES)) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
}

TEST(DryRun, AFullDiskStopsNeitherTheBusNorTheProgram)
{
    // Standard output is replaced before the command starts, so the trace's writes fail with
    // ENOSPC from the first one.
    ExpectLostTraceButWholeRun(DryRun({}, {DEMO}, [] { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); }));
}

TEST(DryRun, AReaderThatGoesAwayStopsNeitherTheBusNorTheProgram)
{
    // With the read end closed, a write to the pipe raises SIGPIPE or fails with EPIPE. Exit
    // status 1 shows that the signal did not end the program.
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
    // 130 is 128 + 2, the number of SIGINT. The count of 300 takes in reads as well as writes.
    const ChildResult run = DryRun({"--interrupt-after", "300"}, {DEMO});
    EXPECT_EQ(ExitCode(run), 130) << run.err;
    // 300 accesses reach into the second byte of the character's address
    // transfer; the signal is taken before the next one, and the handler's
    // two writes follow. They release data while the clock is high: a stop.
    EXPECT_TRUE(Has(run.err, "Port accesses: 292 writes, 10 reads, 0 wrong\n")) << run.err;
    // 292 + 10 = 302, the 300 accesses and the handler's two writes. The third bit's clock is high
    // when the signal comes, and a bit is counted once its clock has fallen again, so the fault
    // says 2 bits and not 3.
    EXPECT_TRUE(Has(run.err, "line fault: transfer 3: byte cut short by a stop after 2 bits")) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
}

TEST(DryRun, WrongAccessesAreReportedAndChangeNothing)
{
    // Three of the five accesses are wrong by port or width. The 16-bit read yields FFFF, and the
    // proper byte read of the same port still yields 00. UART_LCR ends at 0x40 from the one valid
    // write, and the wrong ones left no mark on it.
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
    // A port instruction without the right to use it also raises SIGSEGV, so the dry run has to
    // tell the two apart and let a real memory fault end the program.
    EXPECT_EQ(ExitCode(run), 128 + SIGSEGV) << run.err;
}

// ttyS0 and ttyUSB0 are the emulated serial device, shown as the character
// devices they stand in for.
TEST(DryRun, TheProgramsDevHoldsNoRealPort)
{
    // The same device is tried by plain path, by a path with dots and relative to an open /dev,
    // since a check of the path text alone would treat these differently. Nodes outside the
    // emulated set look as if they did not exist.
    const ChildResult run = DryRun({}, {POKER, "open"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out,
              "/dev/ttyS0: opened character device 4:64\n"
              "/dev/ttyS1: ENOENT\n"
              "/dev/ttyUSB0: opened character device 188:0\n"
              "/dev/port: ENOENT\n"
              "/dev/mem: ENOENT\n"
              "/dev/console: ENOENT\n"
              "/dev/../dev/./ttyS0: opened character device 4:64\n"
              "/dev/null: opened character device 1:3\n"
              "openat /dev port: ENOENT\n"
              "ttyS0 from /dev: opened character device 4:64\n");
}

TEST(DryRun, ThreadsAndChildProcessesOfTheProgramAreTracedToo)
{
    // The write is counted in the same report, and the opens from a child and from a thread get
    // the same answers as opens from the program's main thread.
    const ChildResult run = DryRun({}, {POKER, "children"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, "child /dev/ttyS0: opened character device 4:64\nthread /dev/port: ENOENT\n");
    EXPECT_TRUE(Has(run.err, "Port accesses: 1 writes, 0 reads, 0 wrong\n")) << run.err;
}

TEST(DryRun, TheConsoleListIsEmptyOrNamesTtyS0)
{
    // Both forms are needed: lcd-demo refuses to run when ttyS0 is listed, so an empty list is
    // what lets the ordinary runs above go ahead. The listed 4:64 is the same number that the
    // emulated ttyS0 shows.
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
    // A skip or failed assertion here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "making the canary device node needs root";
        }
        char name[] = "/tmp/lcd-dryrun-canary-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        // Set before the node is made, so that TearDown also removes the directory when mknod
        // fails. Until then dir is empty and TearDown has nothing to remove.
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
    // This pipe makes the test wait until the outsider has entered the directory and opened it,
    // and carries the number of its open descriptor, or -1 if that failed.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t outsider = fork();
    if (outsider == 0) {
        // The outsider's working directory and its descriptor both lead to the canary's directory,
        // which gives /proc/PID/cwd and /proc/PID/fd something real to point at.
        const int held = chdir(dir.c_str()) == 0 ? open(".", O_PATH | O_DIRECTORY) : -1;
        [[maybe_unused]] const ssize_t sent = write(ready[1], &held, sizeof held);
        // Keeps the process, and with it those two references, alive until the test kills it.
        pause();
        _exit(0);
    }
    int held = -1;
    ASSERT_EQ(read(ready[0], &held, sizeof held), static_cast<ssize_t>(sizeof held));
    int report[2];
    ASSERT_EQ(pipe(report), 0);

    // The program is told the directory, the outsider's process id and descriptor, and that
    // descriptor 9 is where a leftover child reports. prepare puts the pipe's write end at 9.
    const ChildResult run = DryRun({}, {ESCAPE, dir, std::to_string(outsider), std::to_string(held), "9"},
                                   [&] { dup2(report[1], 9); });
    // The test's own write end has to be closed first, or the loop below would wait forever for
    // the end of the pipe.
    close(report[1]);
    std::string after;
    char chunk[256];
    // read returns 0 once no process holds the write end any more, so the loop also outlasts a
    // child that the program left behind.
    for (ssize_t count; (count = read(report[0], chunk, sizeof chunk)) > 0;) {
        after.append(chunk, static_cast<std::size_t>(count));
    }
    close(report[0]);
    // Killed only after the run, since the attempts through /proc need it alive; waitpid then
    // collects it so that no zombie stays.
    kill(outsider, SIGKILL);
    waitpid(outsider, nullptr, 0);

    EXPECT_EQ(ExitCode(run), 0) << run.err;
    // The whole output is compared, so each attempt must fail with exactly this error. The two
    // open lines that succeed elsewhere would show up here at once: ttyS0 is the emulated device,
    // and the canary itself is refused by path and by link. ENOSYS for clone3 lets a C library
    // fall back to clone, which the dry run can follow.
    EXPECT_EQ(run.out,
              "open: EACCES\n"
              "symlink: EACCES\n"
              "/dev/ttyS0: opened character device 4:64\n"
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
              "TIOCSTI: EPERM\n"
              "ptrace: EPERM\n"
              "process_vm_writev: EPERM\n"
              "pidfd_getfd: EPERM\n");
    // The child it left behind was ended with it, or refused too.
    EXPECT_TRUE(after.empty() || after == "after the program: EACCES\n") << after;
}

// As on a kernel without user namespaces: the dry run refuses, and never
// runs the program with less containment.
TEST(DryRun, WithoutNamespacesItRefusesWith125AndRunsNothing)
{
    // Makes unshare fail with EPERM for the command. Without privileges a filter can be loaded
    // only once no_new_privs is set, and a loaded filter stays in force across exec, so it still
    // applies when the dry run starts.
    const ChildResult run = DryRun({}, {"/bin/echo", "ran"}, [] {
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 0);
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        seccomp_load(filter);
    });
    // 125 marks a failure of the dry run itself, apart from the statuses of the programs it ran
    // above. The empty output shows that echo did not start.
    EXPECT_EQ(ExitCode(run), 125) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "lcd-dryrun: cannot contain the program: user, mount and pid namespaces: Operation not permitted\n");
}

TEST(DryRun, SaysItsVersion)
{
    // Run directly, because the DryRun helper would add a "--" and expects a program.
    const ChildResult run = RunProgram({DRYRUN, "--version"});
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_EQ(run.out, "lcd-dryrun " LCD_DEMO_VERSION "\n");
}

struct BadUse {
    const char* name;
    std::vector<std::string> command;
    const char* message;
};

class DryRunBadUse : public testing::TestWithParam<BadUse> {};

// The command is put together by hand, since some cases leave out the "--" or the program. Errors
// of use give status 2, and so does a program that cannot be started.
TEST_P(DryRunBadUse, EndsWith2AndSaysWhy)
{
    std::vector<std::string> command = {DRYRUN};
    command.insert(command.end(), GetParam().command.begin(), GetParam().command.end());
    const ChildResult run = RunProgram(command);
    EXPECT_EQ(ExitCode(run), 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, GetParam().message)) << run.err;
}

// The --tty case begins with /dev but leaves it through "..", so a test of the prefix alone would
// let it pass; paths with . or .. are refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Commands, DryRunBadUse,
    testing::Values(BadUse{"NoProgram", {"--absent"}, "lcd-dryrun: no program to run\nusage: lcd-dryrun"},
                    BadUse{"UnknownOption", {"--fast", "--", "/bin/true"}, "lcd-dryrun: unknown option --fast\n"},
                    BadUse{"BadCount", {"--interrupt-after", "x", "--", "/bin/true"}, "--interrupt-after takes"},
                    BadUse{"TtyOutsideDev", {"--tty", "/dev/../tmp/ttyUSB0", "--", "/bin/true"},
                           "lcd-dryrun: --tty takes a path below /dev, without . or .., not /dev/../tmp/ttyUSB0\n"},
                    BadUse{"NoSuchProgram", {"--", "/nonexistent/program"},
                           "lcd-dryrun: cannot start /nonexistent/program: No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// lcd-demo-tty on the dry run's emulated serial device.

const char* const TTY_ALL_ACCESSES = "Port accesses: 2059 writes, 76 reads, 0 wrong\n";
// Break drives the data line and DTR the clock, so both off means a released bus. The acknowledge
// arrives on DCD, and without CLOCAL a terminal takes the loss of carrier as a hang-up, so it has
// to be set before the first line change.
const char* const TTY_HANDLED_WITH_CARE =
    "  data bytes written: 0\n"
    "  at the end: break off, DTR off\n"
    "  CLOCAL set before the first line change: yes\n"
    "  RTS raised: never\n"
    "  termios at the end: as at the start\n";

// absent must agree with --absent in options: the options go to the dry run, while absent chooses
// the simulator's option and the expected acknowledge digit.
struct TtyRun {
    const char* name;
    std::vector<std::string> options;
    const char* device;
    bool absent;
};

class DemoTtyRuns : public testing::TestWithParam<TtyRun> {};

// The same run as lcd-demo's, through break, DTR and DCD: one TIOCMGET more
// than lcd-demo's 75 status reads, the check that the device has modem lines.
TEST_P(DemoTtyRuns, AsLcdDemoSimRunsAndLeavesTheDeviceAsItFoundIt)
{
    const ChildResult run = DryRun(GetParam().options, {TTY, GetParam().device});
    const ChildResult sim = GetParam().absent ? RunProgram({SIM, "--absent"}) : RunProgram({SIM});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, sim.out);
    // Neither lambda captures anything, so both convert to the same type of function pointer,
    // which lets the conditional choose between them.
    EXPECT_EQ(run.out, ExpectedTrace(GetParam().absent ? [](std::size_t) { return 1; } : [](std::size_t) { return 0; }));
    EXPECT_EQ(DisplayAndTransfers(run.err), DisplayAndTransfers(sim.err));
    EXPECT_TRUE(Has(run.err, TTY_ALL_ACCESSES)) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
    EXPECT_TRUE(Has(run.err, "of them line accesses, 0 wrong\n")) << run.err;
    EXPECT_TRUE(Has(run.err, TTY_HANDLED_WITH_CARE)) << run.err;
}

// A ttyS0 that is no console is accepted, and so is ttyUSB0 while ttyS0 is the console. A device
// under another name first has to be announced to the dry run with --tty.
INSTANTIATE_TEST_SUITE_P(
    Devices, DemoTtyRuns,
    testing::Values(TtyRun{"UsbConverter", {}, "/dev/ttyUSB0", false},
                    TtyRun{"NoDisplay", {"--absent"}, "/dev/ttyUSB0", true},
                    TtyRun{"FreeFirstPort", {}, "/dev/ttyS0", false},
                    TtyRun{"NamedById", {"--tty", "/dev/serial/by-id/usb-FTDI_adapter-if00-port0"},
                           "/dev/serial/by-id/usb-FTDI_adapter-if00-port0", false},
                    TtyRun{"UsbConverterBesideTheConsole", {"--console"}, "/dev/ttyUSB0", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct TtyRefusal {
    const char* name;
    std::vector<std::string> options;
    // Usually a path, but "regular file" and "unreadable file" are markers that the test replaces
    // with files it makes for the run.
    std::string device;
    const char* message;
};

class DemoTtyRefuses : public testing::TestWithParam<TtyRefusal> {
protected:
    // Files are removed here so that they go even when an expectation in the test fails.
    void TearDown() override
    {
        for (const std::string& file : files) {
            std::remove(file.c_str());
        }
    }
    // The process id in the name keeps test processes running side by side from sharing a file.
    // The path is noted for TearDown before it is returned.
    std::string File(const char* name, mode_t mode)
    {
        const std::string path = testing::TempDir() + name + std::to_string(getpid());
        // The temporary stream is closed at the end of this statement, so the text is written
        // before chmod takes the rights away. chmod also sets the mode exactly, whatever the
        // umask.
        std::ofstream(path) << "not a serial port\n";
        chmod(path.c_str(), mode);
        files.push_back(path);
        return path;
    }
    std::vector<std::string> files;
};

TEST_P(DemoTtyRefuses, BeforeAnyLineChangeOrOutput)
{
    std::string device = GetParam().device;
    if (device == "regular file") {
        device = File("lcd-demo-tty-file-", 0644);
    } else if (device == "unreadable file") {
        device = File("lcd-demo-tty-unreadable-", 0000);
    }
    const ChildResult run = DryRun(GetParam().options, {TTY, device});
    EXPECT_EQ(ExitCode(run), 1) << run.err;
    EXPECT_EQ(run.out, "");
    // Built from the path actually used, so for the two file cases the message must name the file
    // made above.
    EXPECT_TRUE(Has(run.err, "lcd-demo-tty: " + device + ": " + GetParam().message + "\n")) << run.err;
    EXPECT_TRUE(Has(run.err, NO_ACCESS)) << run.err;
}

// The unreadable file stands for a device of the dialout group: in the
// sandbox even root holds no capability to override its mode.
INSTANTIATE_TEST_SUITE_P(
    Devices, DemoTtyRefuses,
    testing::Values(
        TtyRefusal{"TheConsole", {"--console"}, "/dev/ttyS0",
                   "this serial port is the machine's system console; move the console to another device "
                   "(console= on the kernel command line) before using the port for the bus"},
        TtyRefusal{"NoSuchDevice", {}, "/dev/ttyUSB7", "no such device"},
        TtyRefusal{"ARegularFile", {}, "regular file", "not a serial port"},
        // A new pseudo-terminal's master, opened in the sandbox.
        TtyRefusal{"APseudoTerminal", {}, "/dev/ptmx", "not a serial port: a terminal without modem lines"},
        TtyRefusal{"PermissionDenied", {}, "unreadable file",
                   "permission denied; join the dialout group (sudo usermod -aG dialout $USER, then log in again) "
                   "or use sudo"}),
    [](const auto& info) { return std::string(info.param.name); });

// The device report is the same as after a whole run, so the release of both lines and the return
// to the first termios must happen on the way out through the signal too.
TEST(DemoTty, AnInterruptReleasesBothLinesRestoresTheDeviceAndEndsWith130)
{
    const ChildResult run = DryRun({"--interrupt-after", "300"}, {TTY, "/dev/ttyUSB0"});
    EXPECT_EQ(ExitCode(run), 130) << run.err;
    EXPECT_TRUE(Has(run.err, RELEASED)) << run.err;
    EXPECT_TRUE(Has(run.err, TTY_HANDLED_WITH_CARE)) << run.err;
}

// What the emulated device would have sent as serial data, and the requests
// it does not answer, are shown: a timed break is one.
TEST(DemoTty, DataBytesAndUnansweredRequestsToTheDeviceAreReported)
{
    // Written data is kept apart from ioctls: the five bytes do not add to the ioctl count, and
    // the break request counts as one tty ioctl but not as a line access.
    const ChildResult run = DryRun({"--tty", "/dev/lcd-dryrun-test-serial"}, {POKER, "serial"});
    EXPECT_EQ(ExitCode(run), 0) << run.err;
    EXPECT_EQ(run.out, "write: 5 bytes\ntcsendbreak: ENOTTY\n");
    EXPECT_TRUE(Has(run.err, "Serial device: 1 tty ioctls, 0 of them line accesses, 1 wrong\n"
                             "  wrong ioctl: request 0x5409, answered ENOTTY\n"
                             "  data bytes written: 5\n"))
        << run.err;
}

// The 500th line access falls in the 18th byte: the trace stops there, and
// no line is printed from a failed read.
TEST(DemoTty, AnUnpluggedConverterEndsTheRunWhereItStoodWith1)
{
    const ChildResult run = DryRun({"--unplug-after", "500"}, {TTY, "/dev/ttyUSB0"});
    EXPECT_EQ(ExitCode(run), 1) << run.err;
    EXPECT_TRUE(Has(run.err, "lcd-demo-tty: /dev/ttyUSB0: Input/output error: "
                             "the run stopped in byte 18, line 19 of the trace\n"))
        << run.err;
    const std::string whole = ExpectedTrace([](std::size_t) { return 0; });
    // What was printed must be the beginning of an undisturbed trace, character for character. A
    // longer output fails as well, as substr stops at the end of whole.
    EXPECT_EQ(run.out, whole.substr(0, run.out.size()));
    std::size_t line_ends = 0;
    for (std::size_t at = run.out.find("\r\n"); at != std::string::npos; at = run.out.find("\r\n", at + 2)) {
        ++line_ends;
    }
    // The header and the 17 complete bytes make 18 line ends; the line of byte 18 must have none.
    EXPECT_EQ(line_ends, 18u) << run.out;
}

// out has to match the start of standard output and err has to occur somewhere in the error
// output, so an empty text in a case asks nothing of that stream.
struct TtyBadUse {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* out;
    const char* err;
};

class DemoTtyCommandLine : public testing::TestWithParam<TtyBadUse> {};

TEST_P(DemoTtyCommandLine, TouchesNoDevice)
{
    std::vector<std::string> command = {TTY};
    command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    // Run under the dry run although no device is meant to be opened, so that the count of
    // accesses can prove it.
    const ChildResult run = DryRun({}, command);
    EXPECT_EQ(ExitCode(run), GetParam().status) << run.err;
    EXPECT_EQ(run.out.substr(0, std::string(GetParam().out).size()), GetParam().out);
    EXPECT_TRUE(Has(run.err, GetParam().err)) << run.err;
    EXPECT_TRUE(Has(run.err, NO_ACCESS)) << run.err;
}

// Wrong use ends with 2 and a message among the errors, while help and version end with 0 and go
// to standard output. Two devices count as wrong use; the first is not simply taken.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DemoTtyCommandLine,
    testing::Values(TtyBadUse{"NoDevice", {}, 2, "", "usage: lcd-demo-tty DEVICE\n"},
                    TtyBadUse{"TwoDevices", {"/dev/ttyUSB0", "/dev/ttyS0"}, 2, "", "usage: lcd-demo-tty DEVICE\n"},
                    TtyBadUse{"UnknownOption", {"--fast"}, 2, "", "unknown option '--fast'\nusage:"},
                    TtyBadUse{"Help", {"--help"}, 0, "usage: lcd-demo-tty DEVICE\nRuns", ""},
                    TtyBadUse{"Version", {"--version"}, 0, "lcd-demo-tty " LCD_DEMO_VERSION "\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
