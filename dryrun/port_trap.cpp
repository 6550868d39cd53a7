/*
 * Carries out a faulted IN or OUT on emulated hardware: it reads the code bytes at RIP, decodes
 * them, moves the value between RAX and Hardware, and writes the registers back. The registers are
 * written only after a port access, so any other fault leaves the thread as it was.
 */
#include "dryrun/port_trap.h"

#include "dryrun/port_instruction.h"

#include <csignal>

#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>

bool EmulatePortAccess(Hardware& hw, pid_t thread)
{
    // A general protection fault is SI_KERNEL; a bad address is not.
    siginfo_t signal = {};
    if (ptrace(PTRACE_GETSIGINFO, thread, nullptr, &signal) != 0 || signal.si_code != SI_KERNEL) {
        return false;
    }
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, thread, nullptr, &regs);
    std::uint8_t code[16];
    iovec local = {code, sizeof code};
    iovec remote = {reinterpret_cast<void*>(regs.rip), sizeof code};
    const ssize_t count = process_vm_readv(thread, &local, 1, &remote, 1, 0);
    if (count <= 0) {
        return false;
    }
    const PortInstruction instruction = DecodePortInstruction(code, static_cast<std::size_t>(count));
    if (!instruction.valid) {
        return false;
    }
    const std::uint16_t port = instruction.immediate_port ? instruction.port : regs.rdx & 0xFFFF;
    // Width 1 gives 0xFF, so an IN of 0xAB into AL turns RAX 0x1234 into 0x12AB.
    const unsigned long long mask = instruction.width == 4 ? 0xFFFFFFFFull : (1ull << (8 * instruction.width)) - 1;
    if (instruction.out) {
        HardwareOut(hw, port, static_cast<std::uint32_t>(regs.rax & mask), instruction.width, SteadyNow());
    } else {
        const std::uint32_t value = HardwareIn(hw, port, instruction.width, SteadyNow());
        // A 32-bit IN clears the upper half of RAX, as any 32-bit register write does.
        regs.rax = instruction.width == 4 ? value : (regs.rax & ~mask) | value;
    }
    // The fault left RIP at the instruction; unmoved, the thread would fault on it again.
    regs.rip += static_cast<unsigned long long>(instruction.length);
    ptrace(PTRACE_SETREGS, thread, nullptr, &regs);
    return true;
}
