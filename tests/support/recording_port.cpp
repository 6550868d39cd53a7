/*
 * Replaces real port access with a log in shared memory that parent and forked child both see.
 * WritePort and ReadPort go through RecordAccess, which keeps the order of the calls and notes how
 * far standard output had grown at each one. Reads are answered from a list that the test sets.
 */
#include "tests/support/recording_port.h"

#include "bus/port_io.h"

#include <cstdlib>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t CAPACITY = 16384;

// Fixed in size and free of pointers, so its contents mean the same in both processes. The
// anonymous mapping starts zeroed, which makes count 0.
struct SharedLog {
    std::size_t count;
    PortAccess entries[CAPACITY];
};

SharedLog* Log()
{
    static SharedLog* log = [] {
        void* memory = mmap(nullptr, sizeof(SharedLog), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            std::abort();
        }
        return static_cast<SharedLog*>(memory);
    }();
    return log;
}

// Mapped before any test forks.
SharedLog* const initial_log = Log();

// Ordinary memory, unlike the log: a child works on its own copy, and its progress through the
// list does not reach the parent.
std::vector<std::uint8_t> status_bytes;
std::size_t next_status = 0;

}  // namespace

void RecordAccess(PortAccess access)
{
    SharedLog* log = Log();
    if (log->count == CAPACITY) {
        std::abort();
    }
    struct stat out;
    // The size counts bytes that reached the file, not text still in a stdio buffer. For a pipe or
    // a device printed stays -1.
    if (fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
        access.printed = static_cast<long>(out.st_size);
    }
    log->entries[log->count++] = access;
}

void ResetPortLog()
{
    Log()->count = 0;
    next_status = 0;
}

std::vector<PortAccess> PortLog()
{
    const SharedLog* log = Log();
    return {log->entries, log->entries + log->count};
}

std::vector<PortAccess> PortWrites(const std::vector<PortAccess>& log)
{
    std::vector<PortAccess> writes;
    for (const PortAccess& access : log) {
        if (access.kind == 'W') {
            writes.push_back(access);
        }
    }
    return writes;
}

void SetStatusBytes(std::vector<std::uint8_t> bytes)
{
    status_bytes = std::move(bytes);
    next_status = 0;
}

void WritePort(std::uint16_t address, std::uint8_t value)
{
    RecordAccess({'W', address, value});
}

std::uint8_t ReadPort(std::uint16_t address)
{
    std::uint8_t value = 0x00;
    if (!status_bytes.empty()) {
        // A list of two bytes gives the first, the second, then the first again; the check for an
        // empty list also prevents a division by zero.
        value = status_bytes[next_status++ % status_bytes.size()];
    }
    RecordAccess({'R', address, value});
    return value;
}
