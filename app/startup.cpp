#include "app/startup.h"

#include "bus/port_io.h"
#include "bus/uart.h"
#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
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
    struct sigaction action = {};
    action.sa_handler = ReleaseLinesAndExit;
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
