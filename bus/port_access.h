#pragma once

#include <string>

// Asks the kernel for the UART registers the bus uses, and nothing else.
// Returns what stands in the way, or an empty text once access is held.
std::string ObtainPortAccess();
