#include "bus/bus_delay.h"
#include "tests/support/recording_port.h"

// Stands in for the busy-wait so that the tests see where every delay falls.
void BusDelay()
{
    RecordAccess({'D', 0, 0});
}
