/*
 * Drives the traced program from stop to stop. Trace waits for any tracee, reads from the wait
 * status why it stopped, acts on that and resumes it, so one loop serves them all with one set of
 * live ids and one map of stat calls in flight. A stat takes two stops: the filter's stop records
 * the result buffer, and the stop at the call's return lets ShowSerialDevice work on what the
 * kernel wrote there. An emulated ioctl takes one, since the answer replaces the call. Port
 * instructions arrive as SIGSEGV and are carried out on the emulated hardware.
 */
#include "dryrun/tracer.h"

#include "dryrun/port_trap.h"
#include "dryrun/sandbox.h"

#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <set>

#include <linux/audit.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>

namespace {

// A death by SIGSEGV (11), for example, becomes 139, as a shell reports it.
int ExitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Killed tracees must also be reaped, and waitpid may still report other stops first, so an id
// leaves the set only at an exit or a death by signal. The loop also ends when waitpid fails.
void EndAll(std::set<pid_t>& tracees)
{
    for (const pid_t pid : tracees) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    pid_t pid;
    while (!tracees.empty() && (pid = waitpid(-1, &status, __WALL)) > 0) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            tracees.erase(pid);
        }
    }
}

long PortAccesses(const Hardware& hw)
{
    return hw.writes + hw.reads + static_cast<long>(hw.wrong.size());
}

// Where a stat call of the program will leave its result.
struct PendingStat {
    std::uint64_t buffer;
    bool statx;
};

// The position of the buffer among the arguments depends on the call, and statx fills a different
// structure, which the flag records.
std::optional<PendingStat> StatBuffer(const __ptrace_syscall_info& info)
{
    const auto& call = info.seccomp;
    switch (call.nr) {
    case SYS_stat:
    case SYS_lstat:
    case SYS_fstat:
        return PendingStat{call.args[1], false};
    case SYS_newfstatat:
        return PendingStat{call.args[2], false};
    case SYS_statx:
        return PendingStat{call.args[4], true};
    default:
        return std::nullopt;
    }
}

// A call the filter stopped. Returns whether the tracer must see it return.
bool OnFilteredCall(TraceRun& run, pid_t pid, std::map<pid_t, PendingStat>& stats)
{
    __ptrace_syscall_info info = {};
    // Call numbers differ between architectures, so a 32-bit call is left to the kernel untouched.
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_SECCOMP ||
        info.arch != AUDIT_ARCH_X86_64) {
        return false;
    }
    if (info.seccomp.ret_data == TRACED_STAT) {
        const std::optional<PendingStat> pending = StatBuffer(info);
        if (pending) {
            stats[pid] = *pending;
        }
        return pending.has_value();
    }
    const std::optional<long> answer = AnswerSerialIoctl(run.serial, run.hw, pid, static_cast<int>(info.seccomp.args[0]),
                                                         info.seccomp.args[1], info.seccomp.args[2]);
    if (answer) {
        // No such call for the kernel: the program gets the answer instead.
        user_regs_struct regs;
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        // This stop comes before the kernel runs the call: number -1 makes it skip the call, and
        // rax is then what the program sees returned.
        regs.orig_rax = static_cast<unsigned long long>(-1);
        regs.rax = static_cast<unsigned long long>(*answer);
        ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    }
    return false;
}

void OnCallReturned(TraceRun& run, pid_t pid, std::map<pid_t, PendingStat>& stats)
{
    const auto pending = stats.find(pid);
    if (pending == stats.end()) {
        return;
    }
    __ptrace_syscall_info info = {};
    // Only a stat that returned 0 has filled the buffer. The entry is dropped either way, so that
    // it cannot match a later return.
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_EXIT &&
        info.exit.rval == 0) {
        ShowSerialDevice(run.serial, pid, pending->second.buffer, pending->second.statx);
    }
    stats.erase(pending);
}

}  // namespace

int Trace(TraceRun& run, pid_t first)
{
    int status = 0;
    waitpid(first, &status, 0);
    if (!WIFSTOPPED(status)) {
        return ExitStatus(status);
    }
    // Only faults, new processes, the exec and the calls that the filter
    // marks stop anything: no other system call waits for the tracer.
    ptrace(PTRACE_SETOPTIONS, first, nullptr,
           PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
               PTRACE_O_TRACESECCOMP | PTRACE_O_TRACESYSGOOD);
    std::set<pid_t> tracees = {first};
    std::map<pid_t, PendingStat> stats;
    ptrace(PTRACE_CONT, first, nullptr, 0);
    for (;;) {
        const pid_t pid = waitpid(-1, &status, __WALL);
        if (pid < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 2;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            tracees.erase(pid);
            // Until the exec sets run.program, the end of first means that the program never
            // started, and the sandbox's status, such as 125, is passed on.
            if (pid == run.program || (pid == first && run.program == 0)) {
                EndAll(tracees);
                return ExitStatus(status);
            }
            continue;
        }
        const int signal = WSTOPSIG(status);
        // A child's first stop may come before or after its parent's clone event, so the set
        // decides what is new. A later SIGSTOP is a real signal and is delivered.
        const bool new_tracee = tracees.insert(pid).second;
        int deliver = 0;
        auto resume = PTRACE_CONT;
        if (status >> 16 == PTRACE_EVENT_EXEC) {
            // The sandbox's own processes never exec: the first exec is the program's.
            if (run.program == 0) {
                run.program = pid;
                FindSerialFiles(run.serial, pid);
            }
        } else if (status >> 16 == PTRACE_EVENT_SECCOMP) {
            if (OnFilteredCall(run, pid, stats)) {
                // Makes the tracee stop once more when this call returns, while the result is
                // still unseen by the program.
                resume = PTRACE_SYSCALL;
            }
        } else if (signal == (SIGTRAP | 0x80)) {
            // PTRACE_O_TRACESYSGOOD sets bit 7 in a system call stop, which tells it from a real
            // SIGTRAP.
            OnCallReturned(run, pid, stats);
        } else if (status >> 16 != 0) {
            // a new thread or child, traced from its start
        } else if (new_tracee && signal == SIGSTOP) {
            // the stop that a new thread or child starts with
        } else if (signal != SIGSEGV || run.program == 0 || !EmulatePortAccess(run.hw, pid)) {
            // An emulated port access leaves deliver at 0, so the program never sees that fault;
            // other faults and signals reach it as usual.
            deliver = signal;
        }
        if (run.interrupt_after > 0 && !run.interrupted && PortAccesses(run.hw) >= run.interrupt_after) {
            run.interrupted = true;
            kill(run.program, SIGINT);
        }
        ptrace(resume, pid, nullptr, deliver);
    }
}
