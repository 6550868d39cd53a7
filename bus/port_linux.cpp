// The real port: Linux direct I/O port access on an x86 PC.
#include "bus/port_access.h"
#include "bus/port_io.h"
#include "bus/uart.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)

#include <sys/io.h>

std::string ObtainPortAccess()
{
    // Exactly LCR and MCR (0x3FB-0x3FC) and MSR (0x3FE): the data, interrupt,
    // line status and scratch registers stay out of reach.
    if (ioperm(UART_LCR, 2, 1) == 0 && ioperm(UART_MSR, 1, 1) == 0) {
        return {};
    }
    const int error = errno;
    std::string why = "no access to the serial port registers 0x3FB-0x3FE (";
    why += std::strerror(error);
    why += ")";
    if (error == EPERM || error == EACCES) {
        why += ": run as root, or grant the right once with "
               "'setcap cap_sys_rawio+ep lcd-demo'";
    }
    return why;
}

void WritePort(std::uint16_t address, std::uint8_t value)
{
    outb(value, address);
}

std::uint8_t ReadPort(std::uint16_t address)
{
    return inb(address);
}

#else

std::string ObtainPortAccess()
{
    return "this platform has no x86 I/O ports: the serial port registers "
           "0x3FB-0x3FE need a PC";
}

// Never reached: the program stops when ObtainPortAccess reports a cause.
void WritePort(std::uint16_t, std::uint8_t) {}
std::uint8_t ReadPort(std::uint16_t)
{
    return 0xFF;
}

#endif
