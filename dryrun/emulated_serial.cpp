#include "dryrun/emulated_serial.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <termios.h>

namespace {

// The termios2 requests, which also carry the two speeds: what a C library
// with free baud rates asks with instead of TCGETS and TCSETS. The kernel's
// own macros need its struct termios2, which clashes with the C library's.
struct KernelTermios2 {
    KernelTermios termios;
    std::uint32_t input_speed;
    std::uint32_t output_speed;
};
// The request numbers below carry this size in bits 16 to 29: 0x2C is 44, made of 36 bytes of
// termios (four flag words, the line byte and 19 cc bytes) and two 4-byte speeds.
static_assert(sizeof(KernelTermios2) == 44);

constexpr unsigned long GET_TERMIOS2 = 0x802C542A;
constexpr unsigned long SET_TERMIOS2 = 0x402C542B;
constexpr unsigned long SET_TERMIOS2_DRAINED = 0x402C542C;
constexpr unsigned long SET_TERMIOS2_FLUSHED = 0x402C542D;

// A short transfer counts as failure, so callers see either the whole object or false, which
// Answer turns into EFAULT.
bool Read(pid_t thread, std::uint64_t address, void* to, std::size_t size)
{
    iovec local = {to, size};
    iovec remote = {reinterpret_cast<void*>(address), size};
    return process_vm_readv(thread, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

bool Write(pid_t thread, std::uint64_t address, const void* from, std::size_t size)
{
    iovec local = {const_cast<void*>(from), size};
    iovec remote = {reinterpret_cast<void*>(address), size};
    return process_vm_writev(thread, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

const SerialPath* StandIn(const EmulatedSerial& serial, dev_t dev, ino_t ino)
{
    for (const SerialPath& path : serial.paths) {
        // Inode 0 marks a path whose file was not found; without this test a zeroed stat result
        // could match it.
        if (path.file_ino != 0 && path.file_dev == dev && path.file_ino == ino) {
            return &path;
        }
    }
    return nullptr;
}

// A change of break, DTR or RTS: the adapter sees the UART's registers.
void DriveLines(EmulatedSerial& serial, Hardware& hw, unsigned long request)
{
    // Kept from the first change only; unset means that no request to change a line has come yet.
    // The caller has already stored the new line states, which are read below.
    if (!serial.clocal_at_first_change) {
        serial.clocal_at_first_change = (serial.termios.cflag & CLOCAL) != 0;
    }
    if (request == TIOCSBRK || request == TIOCCBRK) {
        HardwareOut(hw, PORT_LCR, serial.brk ? BREAK_BIT : 0x00, 1, SteadyNow());
    } else {
        serial.rts_raised = serial.rts_raised || serial.rts;
        HardwareOut(hw, PORT_MCR, (serial.dtr ? DTR_BIT : 0) | (serial.rts ? RTS_BIT : 0), 1, SteadyNow());
    }
}

// These requests count towards unplug_after. Reading the lines with TIOCMGET counts too, while
// termios requests do not.
bool IsLineAccess(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC ||
           request == TIOCSBRK || request == TIOCCBRK;
}

long Answer(EmulatedSerial& serial, Hardware& hw, pid_t thread, unsigned long request, std::uint64_t argument)
{
    switch (request) {
    case TCGETS:
        return Write(thread, argument, &serial.termios, sizeof serial.termios) ? 0 : -EFAULT;
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
        return Read(thread, argument, &serial.termios, sizeof serial.termios) ? 0 : -EFAULT;
    case GET_TERMIOS2: {
        // The speeds are fixed: those in a SET_TERMIOS2 request are read below but not kept, so
        // 9600 comes back whatever was set.
        const KernelTermios2 settings = {serial.termios, 9600, 9600};
        return Write(thread, argument, &settings, sizeof settings) ? 0 : -EFAULT;
    }
    case SET_TERMIOS2:
    case SET_TERMIOS2_DRAINED:
    case SET_TERMIOS2_FLUSHED: {
        // Read into a local first, so a failed read leaves the stored termios as it was.
        KernelTermios2 settings;
        if (!Read(thread, argument, &settings, sizeof settings)) {
            return -EFAULT;
        }
        serial.termios = settings.termios;
        return 0;
    }
    case TIOCEXCL:
    case TIOCNXCL:
    case TCFLSH:
        return 0;
    case TIOCMGET: {
        const bool data_high = HardwareIn(hw, PORT_MSR, 1, SteadyNow()) & DCD_BIT;
        const int lines = (serial.dtr ? TIOCM_DTR : 0) | (serial.rts ? TIOCM_RTS : 0) | (data_high ? TIOCM_CAR : 0);
        return Write(thread, argument, &lines, sizeof lines) ? 0 : -EFAULT;
    }
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC: {
        int lines = 0;
        if (!Read(thread, argument, &lines, sizeof lines)) {
            return -EFAULT;
        }
        const bool dtr = lines & TIOCM_DTR;
        const bool rts = lines & TIOCM_RTS;
        // TIOCMSET replaces both lines, TIOCMBIS raises those named and TIOCMBIC lowers them. With
        // both on, TIOCMBIC of TIOCM_DTR gives dtr false and leaves rts true.
        serial.dtr = request == TIOCMSET ? dtr : request == TIOCMBIS ? serial.dtr || dtr : serial.dtr && !dtr;
        serial.rts = request == TIOCMSET ? rts : request == TIOCMBIS ? serial.rts || rts : serial.rts && !rts;
        DriveLines(serial, hw, request);
        return 0;
    }
    case TIOCSBRK:
    case TIOCCBRK:
        serial.brk = request == TIOCSBRK;
        DriveLines(serial, hw, request);
        return 0;
    default:
        serial.wrong.push_back(request);
        return -ENOTTY;
    }
}

}  // namespace

EmulatedSerial MakeEmulatedSerial(std::vector<SerialPath> paths, long unplug_after)
{
    EmulatedSerial serial;
    serial.paths = std::move(paths);
    serial.unplug_after = unplug_after;
    serial.initial.iflag = ICRNL | IXON;
    serial.initial.oflag = OPOST | ONLCR;
    serial.initial.cflag = B9600 | CS8 | CREAD | HUPCL;
    serial.initial.lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    // These fill 17 of the 19 slots; the last two keep the zero from the initialiser, and the
    // comparison in SerialReport covers them too.
    const std::uint8_t cc[] = {3, 28, 127, 21, 4, 0, 1, 0, 17, 19, 26, 0, 18, 15, 23, 22, 0};
    std::copy(std::begin(cc), std::end(cc), serial.initial.cc);
    serial.termios = serial.initial;
    return serial;
}

void FindSerialFiles(EmulatedSerial& serial, pid_t program)
{
    for (SerialPath& path : serial.paths) {
        struct stat file;
        // /proc/PID/root leads into the program's own mount namespace: for pid 42 and /dev/ttyS0
        // this opens /proc/42/root/dev/ttyS0.
        const std::string inside = "/proc/" + std::to_string(program) + "/root" + path.path;
        path.file = open(inside.c_str(), O_PATH | O_CLOEXEC);
        if (path.file >= 0 && fstat(path.file, &file) == 0 && S_ISREG(file.st_mode)) {
            path.file_dev = file.st_dev;
            path.file_ino = file.st_ino;
        }
    }
}

std::optional<long> AnswerSerialIoctl(EmulatedSerial& serial, Hardware& hw, pid_t thread, int fd,
                                      unsigned long request, std::uint64_t argument)
{
    struct stat file;
    // The link in /proc leads to the open file itself, so a duplicated descriptor or one opened
    // under another name is recognised as well.
    const std::string descriptor = "/proc/" + std::to_string(thread) + "/fd/" + std::to_string(fd);
    if (stat(descriptor.c_str(), &file) != 0 || StandIn(serial, file.st_dev, file.st_ino) == nullptr) {
        return std::nullopt;
    }
    // Counting comes before the unplug test. With unplug_after 3, the third line access already
    // gets EIO, and so does every later ioctl on the device, TCGETS included, since line_accesses
    // never falls.
    ++serial.ioctls;
    if (IsLineAccess(request)) {
        ++serial.line_accesses;
    }
    // An unplugged converter: the driver answers every call with EIO.
    if (serial.unplug_after > 0 && serial.line_accesses >= serial.unplug_after) {
        return -EIO;
    }
    return Answer(serial, hw, thread, request, argument);
}

void ShowSerialDevice(const EmulatedSerial& serial, pid_t thread, std::uint64_t buffer, bool statx)
{
    if (statx) {
        struct statx file;
        if (Read(thread, buffer, &file, sizeof file)) {
            // statx gives the device number in two halves, joined here to compare with the st_dev
            // that FindSerialFiles stored.
            const SerialPath* path = StandIn(serial, makedev(file.stx_dev_major, file.stx_dev_minor), file.stx_ino);
            if (path != nullptr) {
                // Only the file type changes and the 12 permission bits stay: 0100644 becomes
                // 0020644.
                file.stx_mode = static_cast<std::uint16_t>(S_IFCHR | (file.stx_mode & 07777));
                file.stx_rdev_major = path->major;
                file.stx_rdev_minor = path->minor;
                Write(thread, buffer, &file, sizeof file);
            }
        }
        return;
    }
    struct stat file;
    if (Read(thread, buffer, &file, sizeof file)) {
        const SerialPath* path = StandIn(serial, file.st_dev, file.st_ino);
        if (path != nullptr) {
            file.st_mode = S_IFCHR | (file.st_mode & 07777);
            file.st_rdev = makedev(path->major, path->minor);
            Write(thread, buffer, &file, sizeof file);
        }
    }
}

std::string SerialReport(const EmulatedSerial& serial)
{
    // The transmit line is the data line: no byte may ever be sent on it.
    long long bytes = 0;
    for (const SerialPath& path : serial.paths) {
        struct stat file;
        if (path.file >= 0 && fstat(path.file, &file) == 0) {
            bytes += file.st_size;
        }
    }
    if (serial.ioctls == 0 && bytes == 0) {
        return "";
    }
    std::string text = "Serial device: " + std::to_string(serial.ioctls) + " tty ioctls, " +
                       std::to_string(serial.line_accesses) + " of them line accesses, " +
                       std::to_string(serial.wrong.size()) + " wrong\n";
    for (const unsigned long request : serial.wrong) {
        char line[80];
        std::snprintf(line, sizeof line, "  wrong ioctl: request 0x%04lX, answered ENOTTY\n", request);
        text += line;
    }
    text += "  data bytes written: " + std::to_string(bytes) + "\n";
    text += std::string("  at the end: break ") + (serial.brk ? "on" : "off") + ", DTR " + (serial.dtr ? "on" : "off") +
            "\n";
    text += std::string("  CLOCAL set before the first line change: ") +
            (!serial.clocal_at_first_change ? "no line change" : *serial.clocal_at_first_change ? "yes" : "NO") + "\n";
    text += std::string("  RTS raised: ") + (serial.rts_raised ? "YES" : "never") + "\n";
    text += std::string("  termios at the end: ") + (serial.termios == serial.initial ? "as at the start" : "CHANGED") +
            "\n";
    return text;
}
