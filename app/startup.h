#pragma once

// Whether the first serial port, ttyS0, is listed in consoles (the kernel's
// /proc/consoles). A file that cannot be read lists nothing.
bool SerialPortIsConsole(const char* consoles);

// On SIGINT or SIGTERM: release both bus lines and end with 128 + signal.
void InstallStopHandlers();

// The exit status after the run: 0, or 1 with a line on standard error when
// the trace could not be written in full.
int DemoExitStatus();
