#pragma once

#include <cstdint>

// The first serial port's 8250 UART. It is never used as a serial interface:
// three of its control and status bits carry the two bus lines through the
// line adapter.
inline constexpr std::uint16_t UART_BASE = 0x3F8;
inline constexpr std::uint16_t UART_LCR = UART_BASE + 3;  // line control, written only
inline constexpr std::uint16_t UART_MCR = UART_BASE + 4;  // modem control, written only
inline constexpr std::uint16_t UART_MSR = UART_BASE + 6;  // modem status, read only

inline constexpr std::uint8_t LCR_BREAK = 0x40;  // holds TxD spacing: data line driven low
inline constexpr std::uint8_t MCR_DTR = 0x01;    // DTR asserted: clock line driven low
inline constexpr std::uint8_t MCR_RTS = 0x02;    // RTS: never asserted by the bus
inline constexpr std::uint8_t MSR_DCD = 0x80;    // DCD input: the data line as read back
