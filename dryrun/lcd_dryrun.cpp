// lcd-dryrun: runs a program that drives the serial port with IN and OUT,
// unmodified and without port rights, and routes every port access to the
// emulated adapter and display.
//
// The program runs under ptrace with CAP_SYS_RAWIO given up, so each of its
// IN and OUT instructions faults; the tracer decodes the instruction, applies
// it to the emulated hardware and resumes the program after it. Its ioperm and
// iopl calls are answered here, and the device files of real ports are kept
// from it.
#include "dryrun/port_instruction.h"
#include "dryrun/port_rights.h"
#include "sim/hardware.h"
#include "sim/report.h"
#include "sim/vcd.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char USAGE[] =
    "usage: lcd-dryrun [--vcd FILE] [--absent] [--deny-ports] [--console] "
    "[--interrupt-after N] -- PROGRAM [ARGS...]\n";

constexpr char HELP[] =
    "Runs PROGRAM with every x86 port access routed to an emulated serial-port\n"
    "adapter and display, so that lcd-demo can be tried on a PC without them.\n"
    "PROGRAM cannot reach a real port: it runs without CAP_SYS_RAWIO, and\n"
    "/dev/ttyS*, /dev/ttyUSB*, /dev/port, /dev/mem and /dev/console are kept\n"
    "from it. Afterwards standard error shows the display and the bus.\n"
    "\n"
    "  --vcd FILE           write the clock and data lines to FILE as a VCD\n"
    "  --absent             no display on the bus: nothing acknowledges\n"
    "  --deny-ports         answer ioperm and iopl with EPERM, as for a user\n"
    "                       without the right\n"
    "  --console            show PROGRAM a /proc/consoles that names ttyS0,\n"
    "                       as on a machine whose console is the first port\n"
    "  --interrupt-after N  send PROGRAM SIGINT after its N-th port access\n"
    "  --help               show this text\n"
    "\n"
    "Threads and child processes of PROGRAM are traced too, and whatever it\n"
    "leaves running ends with it.\n"
    "\n"
    "The exit status is PROGRAM's, 128 + the signal if one ended it; 2 for bad\n"
    "use, 125 when port rights could not be given up or PROGRAM not traced.\n";

constexpr char CONSOLE_ON_TTYS0[] = "ttyS0                -W- (EC  p a)    4:64\n";

struct Options {
    const char* vcd = nullptr;
    bool absent = false;
    bool deny_ports = false;
    bool console = false;
    long interrupt_after = 0;
    std::vector<char*> program;  // null-terminated
};

// What a system call's entry left for its exit to do, in one traced thread.
struct CallState {
    bool replace_result = false;
    long long result = 0;
    bool restore_argument = false;
    int argument = 0;
    unsigned long long argument_value = 0;
};

struct DryRun {
    const Options& options;
    Hardware& hw;
    std::string consoles_file = {};  // the list shown for /proc/consoles with --console
    pid_t program = 0;
    bool started = false;  // reached the stop before exec, under trace
    bool interrupted = false;
    // Every thread and child of the program is traced, each with its calls.
    std::map<pid_t, CallState> tracees = {};
};

int Usage(const char* problem, const char* word)
{
    std::fprintf(stderr, "lcd-dryrun: %s%s%s\n%s", problem, word ? " " : "", word ? word : "", USAGE);
    return 2;
}

// System calls that concern the port, by the ABI they were made through.
enum class Call { Other, PortRights, Open };

struct CallInfo {
    Call call;
    int path_argument;
};

struct CallNumber {
    std::uint32_t arch;
    std::uint64_t nr;
    CallInfo info;
};

constexpr CallNumber PORT_CALLS[] = {
    {AUDIT_ARCH_X86_64, 172, {Call::PortRights, 0}},  // iopl
    {AUDIT_ARCH_X86_64, 173, {Call::PortRights, 0}},  // ioperm
    {AUDIT_ARCH_X86_64, 2, {Call::Open, 0}},          // open
    {AUDIT_ARCH_X86_64, 85, {Call::Open, 0}},         // creat
    {AUDIT_ARCH_X86_64, 257, {Call::Open, 1}},        // openat
    {AUDIT_ARCH_X86_64, 437, {Call::Open, 1}},        // openat2
    {AUDIT_ARCH_I386, 110, {Call::PortRights, 0}},    // iopl
    {AUDIT_ARCH_I386, 101, {Call::PortRights, 0}},    // ioperm
    {AUDIT_ARCH_I386, 5, {Call::Open, 0}},            // open
    {AUDIT_ARCH_I386, 8, {Call::Open, 0}},            // creat
    {AUDIT_ARCH_I386, 295, {Call::Open, 1}},          // openat
    {AUDIT_ARCH_I386, 437, {Call::Open, 1}},          // openat2
};

CallInfo Classify(std::uint32_t arch, std::uint64_t nr)
{
    for (const CallNumber& number : PORT_CALLS) {
        if (number.arch == arch && number.nr == nr) {
            return number.info;
        }
    }
    return {Call::Other, 0};
}

unsigned long long& Argument(user_regs_struct& regs, std::uint32_t arch, int index)
{
    unsigned long long* x86_64[] = {&regs.rdi, &regs.rsi, &regs.rdx, &regs.r10, &regs.r8, &regs.r9};
    unsigned long long* i386[] = {&regs.rbx, &regs.rcx, &regs.rdx, &regs.rsi, &regs.rdi, &regs.rbp};
    return *(arch == AUDIT_ARCH_I386 ? i386 : x86_64)[index];
}

std::string ReadString(pid_t pid, std::uint64_t address)
{
    std::string text;
    char chunk[256];
    while (text.size() < PATH_MAX) {
        iovec local = {chunk, sizeof chunk};
        iovec remote = {reinterpret_cast<void*>(address + text.size()), sizeof chunk};
        const ssize_t count = process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (count <= 0) {
            break;
        }
        const std::size_t end = strnlen(chunk, static_cast<std::size_t>(count));
        text.append(chunk, end);
        if (end < static_cast<std::size_t>(count)) {
            break;
        }
    }
    return text;
}

std::string Link(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t count = readlink(path.c_str(), target, sizeof target - 1);
    return count > 0 ? std::string(target, static_cast<std::size_t>(count)) : std::string();
}

// The path as the program's open would find it: made absolute from its
// working directory or directory descriptor, with "." and ".." taken away.
std::string AbsolutePath(pid_t pid, int dirfd, const std::string& path)
{
    std::string full = path;
    if (path.empty() || path[0] != '/') {
        const std::string base = "/proc/" + std::to_string(pid) + (dirfd == AT_FDCWD ? "/cwd" : "/fd/" + std::to_string(dirfd));
        full = Link(base) + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= full.size()) {
        const std::size_t slash = std::min(full.find('/', at), full.size());
        const std::string part = full.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string normal;
    for (const std::string& part : parts) {
        normal += "/" + part;
    }
    return normal.empty() ? "/" : normal;
}

bool IsRealPortDevice(const std::string& path)
{
    return path.rfind("/dev/ttyS", 0) == 0 || path.rfind("/dev/ttyUSB", 0) == 0 || path == "/dev/port" ||
           path == "/dev/mem" || path == "/dev/console";
}

void SkipCall(pid_t pid, CallState& call, user_regs_struct& regs, long long result)
{
    regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: the kernel does nothing
    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    call.replace_result = true;
    call.result = result;
}

// Points the call's path argument at text written below the program's stack.
bool RedirectPath(pid_t pid, CallState& call, user_regs_struct& regs, std::uint32_t arch, int index,
                  const std::string& path)
{
    const std::uint64_t address = (regs.rsp - 4096 - path.size() - 1) & ~std::uint64_t{15};
    iovec local = {const_cast<char*>(path.c_str()), path.size() + 1};
    iovec remote = {reinterpret_cast<void*>(address), path.size() + 1};
    if (process_vm_writev(pid, &local, 1, &remote, 1, 0) != static_cast<ssize_t>(path.size() + 1)) {
        return false;
    }
    unsigned long long& argument = Argument(regs, arch, index);
    call.restore_argument = true;
    call.argument = index;
    call.argument_value = argument;
    argument = address;
    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    return true;
}

void OnCallEntry(DryRun& run, pid_t pid, CallState& call, const __ptrace_syscall_info& info)
{
    const CallInfo kind = Classify(info.arch, info.entry.nr);
    if (kind.call == Call::Other) {
        return;
    }
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (kind.call == Call::PortRights) {
        SkipCall(pid, call, regs, run.options.deny_ports ? -EPERM : 0);
        return;
    }
    const int dirfd = kind.path_argument == 1 ? static_cast<int>(info.entry.args[0]) : AT_FDCWD;
    const std::string path = ReadString(pid, info.entry.args[kind.path_argument]);
    const std::string absolute = AbsolutePath(pid, dirfd, path);
    char resolved[PATH_MAX];
    const std::string real = realpath(absolute.c_str(), resolved) ? resolved : absolute;

    if (IsRealPortDevice(absolute) || IsRealPortDevice(real)) {
        SkipCall(pid, call, regs, -EACCES);
    } else if (absolute == "/proc/consoles" || real == "/proc/consoles") {
        // The first serial port is free, or with --console the system console.
        if (!run.options.console || !RedirectPath(pid, call, regs, info.arch, kind.path_argument, run.consoles_file)) {
            SkipCall(pid, call, regs, -ENOENT);
        }
    }
}

void OnCallExit(pid_t pid, CallState& call, std::uint32_t arch)
{
    if (!call.replace_result && !call.restore_argument) {
        return;
    }
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (call.replace_result) {
        regs.rax = static_cast<unsigned long long>(call.result);
    }
    if (call.restore_argument) {
        Argument(regs, arch, call.argument) = call.argument_value;
    }
    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    call = {};
}

void OnSystemCall(DryRun& run, pid_t pid)
{
    __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
        return;
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        OnCallEntry(run, pid, run.tracees[pid], info);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
        OnCallExit(pid, run.tracees[pid], info.arch);
    }
}

long PortAccesses(const Hardware& hw)
{
    return hw.writes + hw.reads + static_cast<long>(hw.wrong.size());
}

// A general protection fault from an IN or OUT without port rights is
// carried out on the emulated hardware; any other fault stays the program's.
bool EmulatePortAccess(DryRun& run, pid_t pid)
{
    siginfo_t signal = {};
    if (ptrace(PTRACE_GETSIGINFO, pid, nullptr, &signal) != 0 || signal.si_code != SI_KERNEL) {
        return false;
    }
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    std::uint8_t code[16];
    iovec local = {code, sizeof code};
    iovec remote = {reinterpret_cast<void*>(regs.rip), sizeof code};
    const ssize_t count = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (count <= 0) {
        return false;
    }
    const PortInstruction instruction = DecodePortInstruction(code, static_cast<std::size_t>(count));
    if (!instruction.valid) {
        return false;
    }
    const std::uint16_t port = instruction.immediate_port ? instruction.port : regs.rdx & 0xFFFF;
    const unsigned long long mask = instruction.width == 4 ? 0xFFFFFFFFull : (1ull << (8 * instruction.width)) - 1;
    if (instruction.out) {
        HardwareOut(run.hw, port, static_cast<std::uint32_t>(regs.rax & mask), instruction.width, SteadyNow());
    } else {
        const std::uint32_t value = HardwareIn(run.hw, port, instruction.width, SteadyNow());
        // A 32-bit IN clears the upper half of RAX, as any 32-bit register write does.
        regs.rax = instruction.width == 4 ? value : (regs.rax & ~mask) | value;
    }
    regs.rip += static_cast<unsigned long long>(instruction.length);
    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);

    if (run.options.interrupt_after > 0 && !run.interrupted &&
        PortAccesses(run.hw) >= run.options.interrupt_after) {
        run.interrupted = true;
        kill(run.program, SIGINT);
    }
    return true;
}

[[noreturn]] void StartProgram(const Options& options, int exec_error)
{
    GiveUpPortRights();
    if (PortAccessStillPossible()) {
        std::fputs("lcd-dryrun: I/O port access is still possible after giving up CAP_SYS_RAWIO; "
                   "refusing to run the program, which could reach the real port\n",
                   stderr);
        _exit(125);
    }
    // Untraced, the program's opens of port devices would go unchecked.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "lcd-dryrun: cannot trace the program: %s\n", std::strerror(errno));
        _exit(125);
    }
    raise(SIGSTOP);
    execvp(options.program[0], options.program.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t sent = write(exec_error, &error, sizeof error);
    _exit(127);
}

int ExitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whatever the program leaves running ends with it: none of it may go on
// untraced, where its opens would no longer be checked.
void EndTracees(DryRun& run)
{
    for (const auto& [pid, call] : run.tracees) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    pid_t pid;
    while (!run.tracees.empty() && (pid = waitpid(-1, &status, __WALL)) > 0) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            run.tracees.erase(pid);
        }
    }
}

// Runs the program, with every thread and child process it starts, until
// the program itself ends, and returns its exit status.
int Trace(DryRun& run)
{
    int status = 0;
    waitpid(run.program, &status, 0);
    if (!WIFSTOPPED(status)) {
        return ExitStatus(status);
    }
    run.started = true;
    run.tracees[run.program];
    ptrace(PTRACE_SETOPTIONS, run.program, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE |
               PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK);
    ptrace(PTRACE_SYSCALL, run.program, nullptr, 0);
    for (;;) {
        const pid_t pid = waitpid(-1, &status, __WALL);
        if (pid < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 2;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            run.tracees.erase(pid);
            if (pid == run.program) {
                EndTracees(run);
                return ExitStatus(status);
            }
            continue;
        }
        const int signal = WSTOPSIG(status);
        const bool new_tracee = run.tracees.emplace(pid, CallState{}).second;
        int deliver = 0;
        if (signal == (SIGTRAP | 0x80)) {
            OnSystemCall(run, pid);
        } else if (status >> 16 != 0) {
            // a ptrace event: the exec, or a new thread or child, traced from its start
        } else if (new_tracee && signal == SIGSTOP) {
            // the stop that a new thread or child starts with
        } else if (signal != SIGSEGV || !EmulatePortAccess(run, pid)) {
            deliver = signal;
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    }
}

std::string Counts(const Hardware& hw)
{
    std::string text = "Port accesses: " + std::to_string(hw.writes) + " writes, " + std::to_string(hw.reads) +
                       " reads, " + std::to_string(hw.wrong.size()) + " wrong\n";
    for (const WrongAccess& access : hw.wrong) {
        char line[120];
        std::snprintf(line, sizeof line, "  wrong access: %s port 0x%03X, %d bits%s", access.write ? "out to" : "in from",
                      access.port, 8 * access.width, access.write ? ", value " : "\n");
        text += line;
        if (access.write) {
            std::snprintf(line, sizeof line, "0x%0*X\n", 2 * access.width, access.value);
            text += line;
        }
    }
    char line[160];
    std::snprintf(line, sizeof line, "At the end: UART_LCR 0x%02X, UART_MCR 0x%02X: data line %s, clock line %s\n",
                  hw.lcr, hw.mcr, (hw.lcr & 0x40) ? "driven low" : "released",
                  (hw.mcr & 0x01) ? "driven low" : "released");
    text += line;
    text += "Timing was taken by the tracer at each trapped port access: the figures are approximate.\n";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "--vcd" || option == "--interrupt-after") {
            if (i + 1 >= argc) {
                return Usage("missing value after", argv[i]);
            }
            if (option == "--vcd") {
                options.vcd = argv[++i];
                continue;
            }
            char* end = nullptr;
            options.interrupt_after = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || options.interrupt_after <= 0) {
                return Usage("--interrupt-after takes a count of port accesses, not", argv[i]);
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
        } else {
            return Usage("unknown option", argv[i]);
        }
    }
    if (i >= argc) {
        return Usage("no program to run", nullptr);
    }
    options.program.assign(argv + i, argv + argc);
    options.program.push_back(nullptr);

    std::FILE* vcd = nullptr;
    if (options.vcd != nullptr && (vcd = std::fopen(options.vcd, "w")) == nullptr) {
        std::fprintf(stderr, "lcd-dryrun: cannot write %s: %s\n", options.vcd, std::strerror(errno));
        return 2;
    }
    Hardware hw;
    hw.slave.present = !options.absent;
    DryRun run{.options = options, .hw = hw};
    if (options.console) {
        char name[] = "/tmp/lcd-dryrun-consoles-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0 || write(fd, CONSOLE_ON_TTYS0, sizeof CONSOLE_ON_TTYS0 - 1) < 0) {
            std::fprintf(stderr, "lcd-dryrun: cannot make the console list: %s\n", std::strerror(errno));
            return 2;
        }
        close(fd);
        run.consoles_file = name;
    }

    int exec_error[2];
    if (pipe2(exec_error, O_CLOEXEC) != 0) {
        std::perror("lcd-dryrun: pipe");
        return 2;
    }
    std::fflush(nullptr);
    run.program = fork();
    if (run.program < 0) {
        std::perror("lcd-dryrun: fork");
        return 2;
    }
    if (run.program == 0) {
        close(exec_error[0]);
        StartProgram(options, exec_error[1]);
    }
    close(exec_error[1]);
    // Ctrl+C reaches the program from the terminal; the tracer stays to report.
    std::signal(SIGINT, SIG_IGN);

    int status = Trace(run);
    if (!run.consoles_file.empty()) {
        unlink(run.consoles_file.c_str());
    }
    int error = 0;
    if (read(exec_error[0], &error, sizeof error) == sizeof error) {
        std::fprintf(stderr, "lcd-dryrun: cannot start %s: %s\n", options.program[0], std::strerror(error));
        return 2;
    }
    if (!run.started) {
        return status;  // refused before the program was started
    }

    std::fputs((HardwareReport(hw) + Counts(hw)).c_str(), stderr);
    if (vcd != nullptr && !WriteVcd(vcd, hw)) {
        std::fprintf(stderr, "lcd-dryrun: writing %s failed: %s\n", options.vcd, std::strerror(errno));
    }
    return status;
}
