#pragma once

#include "dryrun/emulated_serial.h"
#include "sim/hardware.h"

#include <sys/types.h>

struct TraceRun {
    Hardware& hw;
    EmulatedSerial& serial;
    long interrupt_after = 0;  // SIGINT to the program after this many port accesses; 0: never
    pid_t program = 0;         // set at the program's exec
    bool interrupted = false;
};

// Follows the sandbox started as first (stopped, under PTRACE_TRACEME) and
// every process and thread it makes, carrying out the program's port
// instructions and answering its serial device, until the program ends. Returns the program's exit status,
// 128 + the signal that ended it, or the sandbox's own status when the
// program was never started. Whatever is left then is ended.
int Trace(TraceRun& run, pid_t first);
