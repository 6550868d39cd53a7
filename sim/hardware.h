#pragma once

#include "sim/bus_timing.h"
#include "sim/lcd_controller.h"
#include "sim/two_wire.h"

#include <cstdint>
#include <string>
#include <vector>

// The first serial port's UART as the bus uses it, the line adapter behind it
// and the display on the bus. Fed port accesses and nothing else.
inline constexpr std::uint16_t PORT_LCR = 0x3FB;
inline constexpr std::uint16_t PORT_MCR = 0x3FC;
inline constexpr std::uint16_t PORT_MSR = 0x3FE;

// The register bits the adapter uses.
inline constexpr std::uint8_t BREAK_BIT = 0x40;  // LCR: TxD spacing, the adapter pulls data low
inline constexpr std::uint8_t DTR_BIT = 0x01;    // MCR: DTR asserted, the adapter pulls the clock low
inline constexpr std::uint8_t RTS_BIT = 0x02;    // MCR: RTS, which the adapter leaves unused
inline constexpr std::uint8_t DCD_BIT = 0x80;    // MSR: DCD follows the data line

struct LineChange {
    Nanoseconds at;
    Lines lines;
};

struct WrongAccess {
    bool write;
    std::uint16_t port;
    int width;  // bytes
    std::uint32_t value;
};

struct Hardware {
    std::uint8_t lcr = 0x00;
    std::uint8_t mcr = 0x00;
    Lines lines;
    TwoWireSlave slave;
    LcdController lcd;
    BusTiming timing;
    std::vector<LineChange> changes;

    long writes = 0;
    long reads = 0;
    std::vector<WrongAccess> wrong;

    Nanoseconds epoch = NOT_SEEN;  // clock reading of the first access
};

// The steady clock in nanoseconds: what both port front ends stamp accesses with.
Nanoseconds SteadyNow();

// An OUT of width bytes at clock reading now (any steady nanosecond count).
// Only byte writes to LCR and MCR reach the adapter; anything else is counted
// as a wrong access and changes nothing.
void HardwareOut(Hardware& hw, std::uint16_t port, std::uint32_t value, int width, Nanoseconds now);

// An IN: a byte read of MSR gives the data line in bit 7 (set = high). Any
// other read is a wrong access and reads as a floating bus, all ones.
std::uint32_t HardwareIn(Hardware& hw, std::uint16_t port, int width, Nanoseconds now);
