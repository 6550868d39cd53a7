#include "app/startup.h"

#include "bus/port_io.h"
#include "bus/uart.h"
#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

bool SerialPortIsConsole(const char* consoles)
{
    // One console a line, its device name first: "ttyS0 -W- (EC p a) 4:64".
    std::ifstream list(consoles);
    std::string line;
    while (std::getline(list, line)) {
        if (line.substr(0, line.find_first_of(" \t")) == "ttyS0") {
            return true;
        }
    }
    return false;
}

bool DeviceIsConsole(const char* consoles, unsigned major, unsigned minor)
{
    const std::string number = std::to_string(major) + ":" + std::to_string(minor);
    std::ifstream list(consoles);
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string field;
        std::string last;
        while (fields >> field) {
            last = field;
        }
        if (last == number) {
            return true;
        }
    }
    return false;
}

const char* const CONSOLE_ADVICE =
    "move the console to another device (console= on the kernel command line) "
    "before using the port for the bus";

namespace {

void ReleaseLinesAndExit(int signal)
{
    // A clock left driven low would hold the display in the middle of a byte.
    // Data first: with the clock low that forms no condition, and the clock
    // then rises onto a released data line. Port writes and _exit only, both
    // safe in a signal handler.
    WritePort(UART_LCR, 0x00);
    WritePort(UART_MCR, 0x00);
    _exit(128 + signal);
}

}  // namespace

void InstallStopHandlers()
{
    InstallStopHandlers(ReleaseLinesAndExit);
}

void InstallStopHandlers(void (*stop)(int signal))
{
    struct sigaction action = {};
    action.sa_handler = stop;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int DemoExitStatus()
{
    if (!ConsoleWriteFailed()) {
        return 0;
    }
    std::fprintf(stderr,
                 "%s: the trace could not be written in full to standard output; "
                 "the bus traffic still ran to its end\n",
                 program_invocation_short_name);
    return 1;
}
