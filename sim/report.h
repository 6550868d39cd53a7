#pragma once

#include "sim/hardware.h"

#include <string>

// What the display shows: its two lines at 24 columns, then each user
// character it holds as its 5 x 8 dots.
std::string DisplayPicture(const LcdController& lcd);

// The picture and the summary, as printed after a run.
std::string HardwareReport(const Hardware& hw);

// Bytes, acknowledges and transfers as the slave saw them, the timing
// figures with their verdict, and any line-level fault.
std::string BusSummary(const Hardware& hw);
