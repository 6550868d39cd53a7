#include "console/console.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int SCREEN_COLUMNS = 80;

int column = 1;  // where the next character lands on the screen line
int line = 1;
bool write_failed = false;

bool WriteAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void Emit(std::string_view bytes)
{
    if (!WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) {
        write_failed = true;
    }
}

void PrintItem(std::string_view item)
{
    // An item never straddles the right margin: it begins a new line instead.
    const int width = static_cast<int>(item.size());
    if (column > 1 && column + width - 1 > SCREEN_COLUMNS) {
        EndLine();
    }
    Emit(item);
    column += width;
}

}  // namespace

void PrintNumber(std::int16_t value)
{
    std::string item(1, value < 0 ? '-' : ' ');
    item += std::to_string(std::abs(static_cast<int>(value)));
    item += ' ';
    PrintItem(item);
}

void PrintText(std::string_view text)
{
    PrintItem(text);
}

void EndLine()
{
    // CR LF: column 1 of the next row on a terminal, and the line end a
    // redirected trace is read with.
    Emit("\r\n");
    column = 1;
    ++line;
}

void ClearScreen()
{
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        static constexpr char HOME_AND_CLEAR[] = "\x1b[H\x1b[2J";
        WriteAll(tty, HOME_AND_CLEAR, sizeof HOME_AND_CLEAR - 1);
        close(tty);
    }
    column = 1;
    line = 1;
}

int ConsoleLine()
{
    return line;
}

bool ConsoleWriteFailed()
{
    return write_failed;
}
