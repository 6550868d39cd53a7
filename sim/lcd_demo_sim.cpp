// lcd-demo-sim: the demonstration run on an emulated adapter and display.
// Standard output carries the trace alone; the display picture and the bus
// summary go to standard error.
#include "app/demo.h"
#include "app/startup.h"
#include "sim/emulated_port.h"
#include "sim/report.h"
#include "sim/vcd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char USAGE[] = "usage: lcd-demo-sim [--vcd FILE] [--absent]\n";

constexpr char HELP[] =
    "Runs the lcd-demo demonstration on an emulated serial-port adapter and\n"
    "display, and prints the same trace that lcd-demo prints on standard output.\n"
    "Afterwards standard error shows the display and a summary of the bus.\n"
    "\n"
    "  --vcd FILE  write the clock and data lines to FILE as a Value Change Dump\n"
    "              (open it in PulseView or GTKWave)\n"
    "  --absent    run with no display on the bus: nothing acknowledges\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

// Status 2 marks a bad command line, apart from the 1 that a file failure gives.
int Usage()
{
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* vcd_path = nullptr;
    bool absent = false;
    for (int i = 1; i < argc; ++i) {
        // The name is taken whatever it looks like, so "--vcd --absent" writes to a file called
        // --absent. With no argument after it, --vcd falls through to the last branch, which words
        // its message for that case. If the option is repeated, the last name counts.
        if (std::strcmp(argv[i], "--vcd") == 0 && i + 1 < argc) {
            vcd_path = argv[++i];
        } else if (std::strcmp(argv[i], "--absent") == 0) {
            absent = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("lcd-demo-sim " LCD_DEMO_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "lcd-demo-sim: %s '%s'\n",
                         std::strcmp(argv[i], "--vcd") == 0 ? "missing file name after" : "unknown option", argv[i]);
            return Usage();
        }
    }

    // Opened before the run, so that a file that cannot be written stops it
    // before anything happens.
    std::FILE* vcd = nullptr;
    if (vcd_path != nullptr && (vcd = std::fopen(vcd_path, "w")) == nullptr) {
        std::fprintf(stderr, "lcd-demo-sim: cannot write %s: %s\n", vcd_path, std::strerror(errno));
        return 1;
    }

    // This is the same object that WritePort and ReadPort use, so presence has to be set before
    // the demonstration makes its first access.
    Hardware& hardware = EmulatedHardware();
    hardware.slave.present = !absent;
    // If the reader of standard output goes away, writes fail with an error instead of ending the
    // process, so the report and the dump can still be written.
    std::signal(SIGPIPE, SIG_IGN);

    RunDemo();

    std::fputs(HardwareReport(hardware).c_str(), stderr);
    int status = DemoExitStatus();
    // The dump needs the complete list of line changes, hence its place after the run. A failure
    // here replaces the demonstration's own status with 1.
    if (vcd != nullptr && !WriteVcd(vcd, hardware)) {
        std::fprintf(stderr, "lcd-demo-sim: writing %s failed: %s\n", vcd_path, std::strerror(errno));
        status = 1;
    }
    return status;
}
