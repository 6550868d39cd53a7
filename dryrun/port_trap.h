#pragma once

#include "sim/hardware.h"

#include <sys/types.h>

// A traced thread stopped with SIGSEGV. If the fault is an IN or OUT made
// without port rights, carries it out on hw and moves the thread past the
// instruction; any other fault is left to the program (false).
bool EmulatePortAccess(Hardware& hw, pid_t thread);
