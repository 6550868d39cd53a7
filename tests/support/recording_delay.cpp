#include "bus/bus_delay.h"
#include "tests/support/recording_port.h"

// Stands in for the line delay so that the tests see where every pause
// begins; the log's order is the order on the wire, so nothing need wait.
void BusDelay()
{
    RecordAccess({'D', 0, 0});
}

void AwaitBusDelay() {}
