#pragma once

#include <cstdint>
#include <vector>

// What the recording port saw, in order: port writes, port reads and the
// BusDelay calls between them.
struct PortAccess {
    char kind;  // 'W' write, 'R' read, 'D' delay
    std::uint16_t port;
    std::uint8_t value;
    // How many bytes standard output held at the access, where it is a file:
    // shows where the console output falls between the line changes.
    long printed = -1;

    bool operator==(const PortAccess& other) const
    {
        return kind == other.kind && port == other.port && value == other.value;
    }
};

// The log lives in memory shared with forked children, so a child's run is
// visible to the test after the child has ended.
void ResetPortLog();
void RecordAccess(PortAccess access);
std::vector<PortAccess> PortLog();
std::vector<PortAccess> PortWrites(const std::vector<PortAccess>& log);

// What successive reads of the status register return, from the first again
// when the list is used up. Without a list every read gives 0x00.
void SetStatusBytes(std::vector<std::uint8_t> bytes);
