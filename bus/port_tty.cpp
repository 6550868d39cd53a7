// The port module for any serial device that Linux knows: break, DTR and
// DCD through the kernel's serial driver instead of the 8250's registers.
#include "bus/port_tty.h"

#include "bus/port_io.h"
#include "bus/uart.h"

#include <cerrno>

#include <sys/ioctl.h>

namespace {

// TIOCM_OUT1, TIOCM_OUT2 and TIOCM_LOOP, which only the kernel's own termios
// header names: a PC's 8250 gates its interrupt with OUT2, so TIOCMSET
// passes them on as found.
constexpr int OTHER_OUTPUTS = 0x2000 | 0x4000 | 0x8000;

int device = -1;
int other_outputs = 0;

int ModemOutputs(std::uint8_t mcr)
{
    return other_outputs | (mcr & MCR_DTR ? TIOCM_DTR : 0) | (mcr & MCR_RTS ? TIOCM_RTS : 0);
}

void Check(int result)
{
    if (result < 0) {
        SerialDeviceFailed(errno);
    }
}

}  // namespace

void UseSerialDevice(int fd, int modem_lines)
{
    device = fd;
    other_outputs = modem_lines & OTHER_OUTPUTS;
}

void ReleaseSerialLines()
{
    const int lines = ModemOutputs(0x00);
    ioctl(device, TIOCCBRK);
    ioctl(device, TIOCMSET, &lines);
}

void WritePort(std::uint16_t address, std::uint8_t value)
{
    if (address == UART_LCR) {
        Check(ioctl(device, value & LCR_BREAK ? TIOCSBRK : TIOCCBRK));
    } else if (address == UART_MCR) {
        const int lines = ModemOutputs(value);
        Check(ioctl(device, TIOCMSET, &lines));
    }
}

std::uint8_t ReadPort(std::uint16_t address)
{
    if (address != UART_MSR) {
        return 0xFF;
    }
    int lines = 0;
    Check(ioctl(device, TIOCMGET, &lines));
    return lines & TIOCM_CAR ? MSR_DCD : 0x00;
}
