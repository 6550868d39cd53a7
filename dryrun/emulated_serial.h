#pragma once

#include "sim/hardware.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The kernel's termios as TCGETS and TCSETS move it.
struct KernelTermios {
    std::uint32_t iflag;
    std::uint32_t oflag;
    std::uint32_t cflag;
    std::uint32_t lflag;
    std::uint8_t line;
    std::uint8_t cc[19];
    bool operator==(const KernelTermios&) const = default;
};

// A serial device file shown to the program: in the sandbox a file of its
// own, which stat reports as this character device and whose tty ioctls are
// answered here, with break and DTR driving the emulated adapter's lines.
struct SerialPath {
    std::string path;
    unsigned major;
    unsigned minor;
    dev_t file_dev = 0;  // the stand-in file, found at the program's exec
    ino_t file_ino = 0;
    int file = -1;  // held open (O_PATH), to see what was written to it
};

struct EmulatedSerial {
    std::vector<SerialPath> paths;
    long unplug_after = 0;  // line accesses; from that one on, every ioctl fails with EIO

    KernelTermios initial = {};
    KernelTermios termios = {};
    bool brk = false;
    bool dtr = false;
    bool rts = false;
    bool rts_raised = false;
    std::optional<bool> clocal_at_first_change;
    long ioctls = 0;
    long line_accesses = 0;
    std::vector<unsigned long> wrong;  // requests answered with ENOTTY
};

// The serial device as found after opening: 9600 8N1, a cooked line, no
// CLOCAL, break off, DTR and RTS off.
EmulatedSerial MakeEmulatedSerial(std::vector<SerialPath> paths, long unplug_after);

// Finds the stand-in files in the sandbox of program, which has just exec'd.
void FindSerialFiles(EmulatedSerial& serial, pid_t program);

// A traced thread stopped at ioctl(fd, request, argument). If fd is an
// emulated device, answers the call: returns the result (0 or -errno) for
// the tracer to give in place of the call. Otherwise nothing.
std::optional<long> AnswerSerialIoctl(EmulatedSerial& serial, Hardware& hw, pid_t thread, int fd,
                                      unsigned long request, std::uint64_t argument);

// A stat call of a traced thread has returned its result into buffer: shows
// a stand-in file as its character device. statx is the statx layout.
void ShowSerialDevice(const EmulatedSerial& serial, pid_t thread, std::uint64_t buffer, bool statx);

// The device's part of the report; empty if no ioctl reached it.
std::string SerialReport(const EmulatedSerial& serial);
