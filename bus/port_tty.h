#pragma once

// The port module for a serial device of the kernel's serial driver: each
// access to a UART register the bus uses becomes one ioctl on the device.
//
//   UART_LCR write  break bit set: TIOCSBRK, clear: TIOCCBRK
//   UART_MCR write  TIOCMSET: DTR as bit 0, RTS as bit 1, the other outputs as found
//   UART_MSR read   TIOCMGET: DCD as bit 7, the only status bit the bus reads
//
// No data byte is ever written, and no timed break (TCSBRK) asked for: the
// transmit line is the data line.

// The open, checked device, and its modem lines as TIOCMGET found them.
void UseSerialDevice(int device, int modem_lines);

// Break off, DTR and RTS off, whatever the run left; errors are ignored.
// Safe in a signal handler.
void ReleaseSerialLines();

// Called when an ioctl of a register access fails, with its errno: the
// device is gone or broken. Provided by the program; does not return.
[[noreturn]] void SerialDeviceFailed(int error);
