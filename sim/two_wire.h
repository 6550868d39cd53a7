#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Nanoseconds since the first register access of the run.
using Nanoseconds = std::int64_t;

// The two open-drain bus lines, high unless something drives them low.
struct Lines {
    bool scl = true;
    bool sda = true;
    bool operator==(const Lines&) const = default;
};

struct ReceivedByte {
    std::uint8_t value;
    bool acknowledged;  // the data line was low at the ninth clock's rise
};

struct Transfer {
    bool repeated_start;  // began with a start while a transfer was open
    std::vector<ReceivedByte> bytes;
};

enum class ReceiverState {
    Idle,         // no start seen since the last stop
    Bits,         // clocking in the bits of a byte
    Acknowledge,  // from the eighth falling clock edge to the ninth
};

// A two-wire slave receiver at one address, driven by line changes only. It
// also keeps what it saw of every transfer, as a logic analyser would, so it
// serves as the bus monitor as well; when absent it watches but never answers.
struct TwoWireSlave {
    std::uint8_t address = 0x74;
    bool present = true;

    ReceiverState state = ReceiverState::Idle;
    int bits = 0;  // bits of the byte whose clock has fallen again
    std::uint8_t shift = 0;
    // The data line at the clock's rise. It becomes a bit when the clock falls
    // again; a start or stop while the clock is high replaces it, as at every
    // repeated start, whose clock rises onto released data.
    bool sampled = false;
    bool sampled_high = false;
    bool selected = false;          // the address byte of this transfer was ours
    bool holding_data_low = false;  // the acknowledge

    std::vector<Transfer> transfers;
    long starts = 0;
    long repeated_starts = 0;
    long stops = 0;
    std::vector<std::string> faults;
};

// What the slave hands on: byte index within the transfer (1 for the first
// byte after the address) and the byte, for every acknowledged byte.
struct SlaveDelivery {
    bool delivered = false;
    int index = 0;
    std::uint8_t value = 0;
};

// Feeds one change of the wire; before and after differ in exactly one line.
SlaveDelivery SlaveLinesChanged(TwoWireSlave& slave, Lines before, Lines after);
