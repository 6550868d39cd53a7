// lcd-demo-tty: the demonstration run through any serial device of the
// kernel's serial driver, a USB converter or a card at any address: the bus
// on the break condition, DTR and DCD, by ioctl.
#include "app/demo.h"
#include "app/startup.h"
#include "bus/port_tty.h"
#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char USAGE[] = "usage: lcd-demo-tty DEVICE\n";

constexpr char HELP[] =
    "Runs the lcd-demo demonstration through the serial device DEVICE, for\n"
    "example /dev/ttyUSB0: the adapter's data line on the break condition, its\n"
    "clock on DTR, the data line read back on DCD. Standard output is the same\n"
    "trace that lcd-demo prints, one line per byte as the run goes.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "The exit status is 0; 1 when DEVICE cannot be used, fails during the run,\n"
    "or the trace could not be written; 2 for bad use; 130 and 143 after SIGINT\n"
    "and SIGTERM, which release both lines first.\n";

const char* device_name = "";
int device = -1;
termios saved = {};

[[noreturn]] void Refuse(const std::string& why)
{
    std::fprintf(stderr, "lcd-demo-tty: %s: %s\n", device_name, why.c_str());
    std::exit(1);
}

std::string Unusable(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return "no such device";
    case EACCES:
    case EPERM:
        return "permission denied; join the dialout group (sudo usermod -aG dialout $USER, "
               "then log in again) or use sudo";
    case EBUSY:
        return "busy: another program holds it exclusively";
    default:
        return std::strerror(error);
    }
}

void RestoreDevice()
{
    tcsetattr(device, TCSANOW, &saved);
}

// Every refusal comes before the first line change: opening a serial port
// raises DTR and RTS, and the console's port would move at once.
int OpenDevice()
{
    struct stat node;
    if (stat(device_name, &node) != 0) {
        Refuse(Unusable(errno));
    }
    if (S_ISCHR(node.st_mode) && DeviceIsConsole("/proc/consoles", major(node.st_rdev), minor(node.st_rdev))) {
        Refuse(std::string("this serial port is the machine's system console; ") + CONSOLE_ADVICE);
    }
    device = open(device_name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0) {
        Refuse(Unusable(errno));
    }
    termios settings;
    if (tcgetattr(device, &settings) != 0) {
        Refuse("not a serial port");
    }
    int lines = 0;
    if (ioctl(device, TIOCMGET, &lines) != 0) {
        Refuse("not a serial port: a terminal without modem lines");
    }
    // Exclusive: a getty or a modem manager probing new ports stays out.
    if (ioctl(device, TIOCEXCL) != 0) {
        Refuse(std::strerror(errno));
    }
    // DCD is the data line here: without CLOCAL a low DCD hangs the tty up.
    saved = settings;
    settings.c_cflag |= CLOCAL;
    if (tcsetattr(device, TCSANOW, &settings) != 0) {
        Refuse(std::strerror(errno));
    }
    return lines;
}

void StopRun(int signal)
{
    // A clock left driven low would hold the display in the middle of a
    // byte. ioctls, tcsetattr and _exit only, all safe in a signal handler.
    ReleaseSerialLines();
    RestoreDevice();
    _exit(128 + signal);
}

int Usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

void SerialDeviceFailed(int error)
{
    // Nothing more goes to standard output, so no trace line shows a failed read.
    const int line = ConsoleLine();
    std::fprintf(stderr, "lcd-demo-tty: %s: %s: the run stopped in byte %d, line %d of the trace\n", device_name,
                 std::strerror(error), line - 1, line);
    ReleaseSerialLines();
    RestoreDevice();
    _exit(1);
}

int main(int argc, char** argv)
{
    int first = 1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("lcd-demo-tty " LCD_DEMO_VERSION);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) {
        first = 2;
    } else if (argc > 1 && argv[1][0] == '-') {
        std::fprintf(stderr, "lcd-demo-tty: unknown option '%s'\n", argv[1]);
        return Usage();
    }
    if (argc - first != 1) {
        return Usage();
    }
    device_name = argv[first];
    const int lines = OpenDevice();
    UseSerialDevice(device, lines);
    InstallStopHandlers(StopRun);
    // A closed reader of the trace must not end the run half way on the bus.
    std::signal(SIGPIPE, SIG_IGN);

    RunDemo();
    RestoreDevice();
    close(device);
    return DemoExitStatus();
}
