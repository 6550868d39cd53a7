#pragma once

#include <cstdint>

// Single-byte access to the PC's I/O ports. Which module provides these is
// chosen when an executable is linked: the real port, the emulated one, or the
// recording port of the tests. Every access happens when called, in program
// order, and is never merged with or moved past another.
void WritePort(std::uint16_t address, std::uint8_t value);
std::uint8_t ReadPort(std::uint16_t address);
