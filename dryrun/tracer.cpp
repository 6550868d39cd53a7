#include "dryrun/tracer.h"

#include "dryrun/port_trap.h"

#include <cerrno>
#include <csignal>
#include <set>

#include <sys/ptrace.h>
#include <sys/wait.h>

namespace {

int ExitStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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

}  // namespace

int Trace(TraceRun& run, pid_t first)
{
    int status = 0;
    waitpid(first, &status, 0);
    if (!WIFSTOPPED(status)) {
        return ExitStatus(status);
    }
    // Only faults, new processes and the exec stop anything: no system call
    // of the program waits for the tracer.
    ptrace(PTRACE_SETOPTIONS, first, nullptr,
           PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK);
    std::set<pid_t> tracees = {first};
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
            if (pid == run.program || (pid == first && run.program == 0)) {
                EndAll(tracees);
                return ExitStatus(status);
            }
            continue;
        }
        const int signal = WSTOPSIG(status);
        const bool new_tracee = tracees.insert(pid).second;
        int deliver = 0;
        if (status >> 16 == PTRACE_EVENT_EXEC) {
            // The sandbox's own processes never exec: the first exec is the program's.
            if (run.program == 0) {
                run.program = pid;
            }
        } else if (status >> 16 != 0) {
            // a new thread or child, traced from its start
        } else if (new_tracee && signal == SIGSTOP) {
            // the stop that a new thread or child starts with
        } else if (signal == SIGSEGV && run.program != 0 && EmulatePortAccess(run.hw, pid)) {
            if (run.interrupt_after > 0 && !run.interrupted && PortAccesses(run.hw) >= run.interrupt_after) {
                run.interrupted = true;
                kill(run.program, SIGINT);
            }
        } else {
            deliver = signal;
        }
        ptrace(PTRACE_CONT, pid, nullptr, deliver);
    }
}
