// lcd-dryrun: runs a program that drives the serial port with IN and OUT,
// unmodified and without port rights, and routes every port access to the
// emulated adapter and display.
//
// The program runs in a sandbox that keeps it from every real port and
// device (dryrun/sandbox.cpp), under ptrace: each of its IN and OUT
// instructions faults, and the tracer carries it out on the emulated
// hardware and resumes the program after it.
#include "dryrun/emulated_serial.h"
#include "dryrun/sandbox.h"
#include "dryrun/tracer.h"
#include "sim/hardware.h"
#include "sim/report.h"
#include "sim/vcd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <unistd.h>

namespace {

constexpr char USAGE[] =
    "usage: lcd-dryrun [--vcd FILE] [--absent] [--deny-ports] [--console] [--tty PATH] "
    "[--interrupt-after N] [--unplug-after N] -- PROGRAM [ARGS...]\n";

constexpr char HELP[] =
    "Runs PROGRAM with every x86 port access routed to an emulated serial-port\n"
    "adapter and display, so that lcd-demo can be tried on a PC without them.\n"
    "PROGRAM cannot reach a real port: it runs without any capability, in\n"
    "namespaces of its own where no device file opens but /dev/null, zero,\n"
    "full, random, urandom, tty and pseudo-terminals of its own. Afterwards\n"
    "standard error shows the display and the bus.\n"
    "\n"
    "  --vcd FILE           write the clock and data lines to FILE as a VCD\n"
    "  --absent             no display on the bus: nothing acknowledges\n"
    "  --deny-ports         answer ioperm and iopl with EPERM, as for a user\n"
    "                       without the right\n"
    "  --console            show PROGRAM a /proc/consoles that names ttyS0,\n"
    "                       as on a machine whose console is the first port\n"
    "  --tty PATH           show an emulated serial device at PATH below /dev too,\n"
    "                       besides /dev/ttyS0 (4:64) and /dev/ttyUSB0 (188:0)\n"
    "  --interrupt-after N  send PROGRAM SIGINT after its N-th port access\n"
    "  --unplug-after N     from the N-th line access of a serial device on, fail\n"
    "                       every ioctl on it with EIO, as an unplugged converter\n"
    "  --help               show this text\n"
    "  --version            show the version\n"
    "\n"
    "PROGRAM's IN and OUT instructions, and its break, DTR and DCD ioctls on an\n"
    "emulated serial device, drive the emulated lines. Threads and child\n"
    "processes of PROGRAM are traced too, and whatever it leaves running ends\n"
    "with it.\n"
    "\n"
    "The exit status is PROGRAM's, 128 + the signal if one ended it; 2 for bad\n"
    "use, 125 when the kernel lacks what the sandbox needs (user, mount and pid\n"
    "namespaces, mount_setattr, seccomp) or PROGRAM could not be traced.\n";

// Zero in either count means the option was not given, as main accepts only counts above 0.
struct Options {
    const char* vcd = nullptr;
    bool absent = false;
    bool deny_ports = false;
    bool console = false;
    long interrupt_after = 0;
    long unplug_after = 0;
    const char* tty = nullptr;
    std::vector<char*> program;  // null-terminated
};

// Stand-in files are made in the sandbox's own /dev, and nowhere else.
bool IsPathBelowDev(const std::string& path)
{
    // A test of the text alone, needed because MakeStandIn creates directories and a file from
    // this path. "/dev/serial/port" passes; "/dev/" names no file, and "/dev/a/../../etc/x" would
    // step out of /dev.
    return path.rfind("/dev/", 0) == 0 && path.size() > 5 && path.back() != '/' &&
           path.find("/./") == std::string::npos && path.find("/../") == std::string::npos &&
           path.find("//") == std::string::npos && !path.ends_with("/.") && !path.ends_with("/..");
}

// Returns the exit status for bad use, so main can return the call itself; a null word is left out
// with its space.
int Usage(const char* problem, const char* word)
{
    std::fprintf(stderr, "lcd-dryrun: %s%s%s\n%s", problem, word ? " " : "", word ? word : "", USAGE);
    return 2;
}

std::string Counts(const Hardware& hw)
{
    std::string text = "Port accesses: " + std::to_string(hw.writes) + " writes, " + std::to_string(hw.reads) +
                       " reads, " + std::to_string(hw.wrong.size()) + " wrong\n";
    for (const WrongAccess& access : hw.wrong) {
        char line[120];
        // For an IN the line ends here; for an OUT the value follows in a second step, two hex
        // digits to the byte: a width of 2 prints 255 as 0x00FF.
        std::snprintf(line, sizeof line, "  wrong access: %s port 0x%03X, %d bits%s", access.write ? "out to" : "in from",
                      access.port, 8 * access.width, access.write ? ", value " : "\n");
        text += line;
        if (access.write) {
            std::snprintf(line, sizeof line, "0x%0*X\n", 2 * access.width, access.value);
            text += line;
        }
    }
    char line[160];
    // A set bit means a low line: break pulls the data line down and DTR the clock line.
    std::snprintf(line, sizeof line, "At the end: UART_LCR 0x%02X, UART_MCR 0x%02X: data line %s, clock line %s\n",
                  hw.lcr, hw.mcr, (hw.lcr & BREAK_BIT) ? "driven low" : "released",
                  (hw.mcr & DTR_BIT) ? "driven low" : "released");
    text += line;
    text += "Timing was taken by the tracer at each trapped port access: the figures are approximate.\n";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    int i = 1;
    // Ends at the first word without a dash or after "--", so "--" is needed only when the
    // program's own name starts with a dash.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        const bool takes_value =
            option == "--vcd" || option == "--tty" || option == "--interrupt-after" || option == "--unplug-after";
        // Checked before any branch advances i, so each argv[++i] below stays within the
        // arguments.
        if (takes_value && i + 1 >= argc) {
            return Usage("missing value after", argv[i]);
        }
        if (option == "--vcd") {
            options.vcd = argv[++i];
        } else if (option == "--tty") {
            options.tty = argv[++i];
            if (!IsPathBelowDev(options.tty)) {
                return Usage("--tty takes a path below /dev, without . or .., not", options.tty);
            }
        } else if (option == "--interrupt-after" || option == "--unplug-after") {
            long& count = option == "--interrupt-after" ? options.interrupt_after : options.unplug_after;
            char* end = nullptr;
            count = std::strtol(argv[++i], &end, 10);
            // strtol returns 0 for an empty word and stops at the first character that is no
            // digit, so "", "0" and "5x" are all refused here.
            if (*end != '\0' || count <= 0) {
                return Usage((option + " takes a count of accesses, not").c_str(), argv[i]);
            }
        } else if (option == "--absent") {
            options.absent = true;
        } else if (option == "--deny-ports") {
            options.deny_ports = true;
        } else if (option == "--console") {
            options.console = true;
        } else if (option == "--help") {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        } else if (option == "--version") {
            std::puts("lcd-dryrun " LCD_DEMO_VERSION);
            return 0;
        } else {
            return Usage("unknown option", argv[i]);
        }
    }
    if (i >= argc) {
        return Usage("no program to run", nullptr);
    }
    options.program.assign(argv + i, argv + argc);
    // execvp reads the argument list up to a null pointer.
    options.program.push_back(nullptr);

    // Opened before the fork, so that a name that cannot be written stops the run before the
    // program starts.
    std::FILE* vcd = nullptr;
    if (options.vcd != nullptr && (vcd = std::fopen(options.vcd, "w")) == nullptr) {
        std::fprintf(stderr, "lcd-dryrun: cannot write %s: %s\n", options.vcd, std::strerror(errno));
        return 2;
    }
    Hardware hw;
    hw.slave.present = !options.absent;
    std::vector<SerialPath> serial_paths = {{"/dev/ttyS0", 4, 64}, {"/dev/ttyUSB0", 188, 0}};
    // A path that is already in the list is not added twice; a new one gets the numbers of
    // /dev/ttyUSB0.
    if (options.tty != nullptr && options.tty != serial_paths[0].path && options.tty != serial_paths[1].path) {
        serial_paths.push_back({options.tty, 188, 0});
    }
    // The list is copied, as the loop below still needs it: the sandbox makes files at the same
    // paths that FindSerialFiles later looks up.
    EmulatedSerial serial = MakeEmulatedSerial(serial_paths, options.unplug_after);
    SandboxOptions sandbox_options;
    sandbox_options.deny_ports = options.deny_ports;
    sandbox_options.console = options.console;
    for (const SerialPath& path : serial_paths) {
        sandbox_options.serial_files.push_back(path.path);
    }

    // Carries errno back from a failed exec. With O_CLOEXEC a successful exec closes the program's
    // write end, so the read at the end gets no bytes.
    int exec_error[2];
    if (pipe2(exec_error, O_CLOEXEC) != 0) {
        std::perror("lcd-dryrun: pipe");
        return 2;
    }
    // Each trapped port access hands the CPU from the program to the tracer
    // and back; on one CPU that is a plain switch, without waking another.
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(sched_getcpu(), &here);
    // Set before the fork, as the child inherits the affinity.
    sched_setaffinity(0, sizeof here, &here);

    // Text still buffered would be copied by the fork and could be written twice.
    std::fflush(nullptr);
    const pid_t sandbox = fork();
    if (sandbox < 0) {
        std::perror("lcd-dryrun: fork");
        return 2;
    }
    if (sandbox == 0) {
        close(exec_error[0]);
        // Untraced, the program's port instructions would only fault.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "lcd-dryrun: cannot trace the program: %s\n", std::strerror(errno));
            _exit(SANDBOX_REFUSED);
        }
        // Hands control to the tracer before any of the sandbox is set up; the child goes on only
        // when it is resumed.
        raise(SIGSTOP);
        // Does not return: each process in it ends in exec or _exit.
        RunInSandbox(sandbox_options, options.program.data(), exec_error[1]);
    }
    // The parent's copy has to go: while a write end is open here, the read below would wait for
    // ever instead of seeing the end of the pipe.
    close(exec_error[1]);
    // Ctrl+C reaches the program from the terminal; the tracer stays to report.
    std::signal(SIGINT, SIG_IGN);

    TraceRun run{.hw = hw, .serial = serial, .interrupt_after = options.interrupt_after};
    const int status = Trace(run, sandbox);
    int error = 0;
    // A whole int arrives only when execvp failed and StartProgram wrote its errno; otherwise the
    // read returns 0.
    if (read(exec_error[0], &error, sizeof error) == sizeof error) {
        std::fprintf(stderr, "lcd-dryrun: cannot start %s: %s\n", options.program[0], std::strerror(error));
        return 2;
    }
    if (run.program == 0) {
        return status;  // refused before the program was started
    }

    // Standard error keeps the report apart from what the program prints to standard output.
    std::fputs((HardwareReport(hw) + Counts(hw) + SerialReport(serial)).c_str(), stderr);
    // A VCD that cannot be written is reported, but the exit status stays the program's.
    if (vcd != nullptr && !WriteVcd(vcd, hw)) {
        std::fprintf(stderr, "lcd-dryrun: writing %s failed: %s\n", options.vcd, std::strerror(errno));
    }
    return status;
}
