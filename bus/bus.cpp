#include "bus/bus.h"

#include "bus/bus_delay.h"
#include "bus/port_io.h"
#include "bus/uart.h"
#include "console/console.h"

namespace {

// Every register access waits out the pause of the change before it; this is
// the one place where the line delay is kept.
void SetRegister(std::uint16_t address, std::uint8_t value)
{
    AwaitBusDelay();
    WritePort(address, value);
}

std::uint8_t GetRegister(std::uint16_t address)
{
    AwaitBusDelay();
    return ReadPort(address);
}

}  // namespace

void BusIdle()
{
    // any state: whatever the port's previous user left
    SetRegister(UART_LCR, 0x00);
    SetRegister(UART_MCR, 0x00);
    BusDelay();
}

void BusStart()
{
    // both lines released: data falling with the clock high is the start
    SetRegister(UART_LCR, LCR_BREAK);
    BusDelay();
    SetRegister(UART_MCR, MCR_DTR);
    BusDelay();
}

void SetDataLine(std::int16_t bit)
{
    // scl is low, so the change is a data bit and no condition
    SetRegister(UART_LCR, bit == 1 ? 0x00 : LCR_BREAK);
    BusDelay();
}

void ClockPulse()
{
    // scl is low; the display takes the data bit while the clock is high
    SetRegister(UART_MCR, 0x00);
    BusDelay();
    SetRegister(UART_MCR, MCR_DTR);
    BusDelay();
}

std::int16_t ReadAck()
{
    // scl is low; data released so that the display can hold it low
    SetRegister(UART_LCR, 0x00);
    SetRegister(UART_MCR, 0x00);
    BusDelay();
    const std::int16_t ack = (GetRegister(UART_MSR) & MSR_DCD) / MSR_DCD;
    SetRegister(UART_MCR, MCR_DTR);
    BusDelay();
    return ack;
}

void BusStop()
{
    // scl is low and ReadAck has released the data line, so the clock rises
    // with data already high: no stop forms on the wire, and the next
    // BusStart gives a repeated start
    SetRegister(UART_MCR, 0x00);
    BusDelay();
    SetRegister(UART_LCR, 0x00);
    BusDelay();
}

void SendByte(std::int16_t value)
{
    // scl is low
    for (int i = 7; i >= 0; --i) {
        const std::int16_t bit = (value >> i) & 1;
        SetDataLine(bit);
        PrintNumber(bit);  // the bit stands on the line while it prints
        ClockPulse();
    }
    PrintText("-->");
    PrintNumber(ReadAck());
    EndLine();
}
