// The emulated port: the system's port accesses go to the emulated adapter
// and display, each stamped with the time it was made.
#include "sim/emulated_port.h"

#include "bus/port_io.h"

#include <chrono>

namespace {

Nanoseconds Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Hardware& EmulatedHardware()
{
    static Hardware hardware;
    return hardware;
}

void WritePort(std::uint16_t address, std::uint8_t value)
{
    HardwareOut(EmulatedHardware(), address, value, 1, Now());
}

std::uint8_t ReadPort(std::uint16_t address)
{
    return static_cast<std::uint8_t>(HardwareIn(EmulatedHardware(), address, 1, Now()));
}
