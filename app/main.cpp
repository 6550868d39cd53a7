// lcd-demo: the demonstration run on the first serial port of this PC.
#include "app/demo.h"
#include "app/startup.h"
#include "bus/port_access.h"

#include <csignal>
#include <cstdio>
#include <string>

int main()
{
    // The kernel's console output would toggle the data line in the middle of
    // the run and put corrupted traffic on the bus.
    if (SerialPortIsConsole("/proc/consoles")) {
        std::fprintf(stderr, "lcd-demo: the first serial port (ttyS0) is this machine's system console; %s\n",
                     CONSOLE_ADVICE);
        return 1;
    }
    const std::string why = ObtainPortAccess();
    if (!why.empty()) {
        std::fprintf(stderr, "lcd-demo: %s\n", why.c_str());
        return 1;
    }
    InstallStopHandlers();
    // A closed reader of the trace must not end the run half way on the bus.
    std::signal(SIGPIPE, SIG_IGN);

    RunDemo();
    return DemoExitStatus();
}
