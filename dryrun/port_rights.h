#pragma once

// Gives up CAP_SYS_RAWIO for good: bounding, ambient, effective, permitted
// and inheritable sets, and no new privileges through exec, so that neither
// this process nor any program it execs can be granted I/O ports.
void GiveUpPortRights();

// Whether ioperm or iopl would still be granted. A grant that slipped through
// is handed back at once.
bool PortAccessStillPossible();
