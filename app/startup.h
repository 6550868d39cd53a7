#pragma once

// Whether the first serial port, ttyS0, is listed in consoles (the kernel's
// /proc/consoles). A file that cannot be read lists nothing.
bool SerialPortIsConsole(const char* consoles);

// Whether the device numbered major:minor is one of the consoles listed in
// consoles, by the number each line ends with ("4:64").
bool DeviceIsConsole(const char* consoles, unsigned major, unsigned minor);

// What to do about a serial port that is the system console.
extern const char* const CONSOLE_ADVICE;

// On SIGINT or SIGTERM: release both bus lines and end with 128 + signal.
void InstallStopHandlers();

// The same with a stop of the program's own, run with both signals blocked.
void InstallStopHandlers(void (*stop)(int signal));

// The exit status after the run: 0, or 1 with a line on standard error when
// the trace could not be written in full.
int DemoExitStatus();
