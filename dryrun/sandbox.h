#pragma once

#include <string>
#include <vector>

// The program's containment, set up by the dry run's first child and kept by
// the kernel across exec and every clone. See sandbox.cpp for what it holds.
struct SandboxOptions {
    bool deny_ports = false;  // ioperm and iopl fail with EPERM instead of 0
    bool console = false;     // /proc/consoles names ttyS0
    // Empty files made at these paths below /dev, to stand in for serial
    // devices that the tracer emulates.
    std::vector<std::string> serial_files;
};

// The filter stops the program for the tracer at these calls, with this
// value: an ioctl, which may be on an emulated serial device, and a stat,
// which may have to show a stand-in file as that device.
inline constexpr unsigned TRACED_IOCTL = 1;
inline constexpr unsigned TRACED_STAT = 2;

// Exit status of the sandbox's own processes when it cannot be set up.
inline constexpr int SANDBOX_REFUSED = 125;

// Runs in a fresh child of the dry run that the dry run traces. Makes the
// sandbox and starts program[0] inside it as the grandchild of this process.
// An exec that fails is reported as its errno on exec_error and exit 127; a
// sandbox that cannot be made, with a line on standard error and exit 125.
[[noreturn]] void RunInSandbox(const SandboxOptions& options, char* const program[], int exec_error);
