// The emulated port: the system's port accesses go to the emulated adapter
// and display, each stamped with the time it was made.
#include "sim/emulated_port.h"

#include "bus/port_io.h"

Hardware& EmulatedHardware()
{
    static Hardware hardware;
    return hardware;
}

void WritePort(std::uint16_t address, std::uint8_t value)
{
    HardwareOut(EmulatedHardware(), address, value, 1, SteadyNow());
}

std::uint8_t ReadPort(std::uint16_t address)
{
    return static_cast<std::uint8_t>(HardwareIn(EmulatedHardware(), address, 1, SteadyNow()));
}
