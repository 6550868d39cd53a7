// Stands in for the C library's write(2) in the executable that links it: a
// write to standard output first spins for SLOW_CONSOLE_WRITE, as a slow
// terminal or a loaded pipe would take. Every other write passes straight on.
#include "tests/support/slow_console.h"

#include <sys/syscall.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* bytes, size_t count)
{
    if (fd == STDOUT_FILENO) {
        const auto until = std::chrono::steady_clock::now() + SLOW_CONSOLE_WRITE;
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    return syscall(SYS_write, fd, bytes, count);
}
