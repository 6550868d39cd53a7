#pragma once

#include <cstdint>

// The bus conditions, made from the UART's control lines. The bus state is
// nothing but the last values written to UART_LCR and UART_MCR.
void BusIdle();
void BusStart();
void SetDataLine(std::int16_t bit);
void ClockPulse();
std::int16_t ReadAck();
void BusStop();

// Sends the low eight bits of value, most significant first, with the
// acknowledge clock, and prints the byte's trace line.
void SendByte(std::int16_t value);
