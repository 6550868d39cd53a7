/*
 * Checks the console's number format, line ends, wrapping at column 80, memory of a failed write,
 * and screen clearing. The formatting tests capture standard output in this process through
 * Printed, which first resets the column. The tests that replace standard output or the
 * controlling terminal work in a child process, so the test runner keeps its own, and they report
 * back through the exit status.
 */
#include "console/console.h"
#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A column left over from an earlier case in the same process would shift the point where a line
// wraps, hence the reset before the items.
std::string Printed(const std::function<void()>& items)
{
    return CaptureStdout([&] {
        ClearScreen();  // no terminal here: only puts the cursor to column 1
        items();
    });
}

struct NumberCase {
    std::int16_t value;
    const char* text;
};

class PrintNumberCase : public testing::TestWithParam<NumberCase> {};

TEST_P(PrintNumberCase, WritesSignPlaceDigitsAndOneBlank)
{
    EXPECT_EQ(Printed([] { PrintNumber(GetParam().value); }), GetParam().text);
}

// The first place holds a blank or a minus sign, so 42 and -7 both take one character before their
// digits. -32768 is the lowest 16-bit value, whose positive counterpart does not fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(Values, PrintNumberCase,
                         testing::Values(NumberCase{0, " 0 "}, NumberCase{1, " 1 "},
                                         NumberCase{42, " 42 "}, NumberCase{-7, "-7 "},
                                         NumberCase{-32768, "-32768 "}));

TEST(Console, TextGoesOutUnchangedAndLineEndsAreCrLf)
{
    EXPECT_EQ(Printed([] {
                  // The explicit length keeps the zero byte in the middle; built from the literal
                  // alone, the string would end at "a".
                  PrintText(std::string("a\0b", 3));
                  EndLine();
                  PrintText("-->");
              }),
              std::string("a\0b\r\n-->", 8));
}

TEST(Console, AnItemThatWouldPassColumn80BeginsANewLine)
{
    const std::string seventy_seven(77, 'x');
    const std::string seventy_eight(78, 'x');
    // 77 + 3 = 80 still fits on the line, 78 + 3 = 81 does not. A number counts with its sign
    // place and trailing blank, so " 1 " is three characters too.
    EXPECT_EQ(Printed([&] { PrintText(seventy_seven); PrintText("abc"); }), seventy_seven + "abc");
    EXPECT_EQ(Printed([&] { PrintText(seventy_eight); PrintText("abc"); }), seventy_eight + "\r\nabc");
    EXPECT_EQ(Printed([&] { PrintText(seventy_eight); PrintNumber(1); }), seventy_eight + "\r\n 1 ");
    // In column 1 there is nothing to gain from a line end: a long item goes out whole.
    const std::string ninety(90, 'y');
    EXPECT_EQ(Printed([&] { PrintText(ninety); }), ninety);
    EXPECT_EQ(Printed([&] { PrintText(seventy_eight); EndLine(); PrintText("abc"); }),
              seventy_eight + "\r\nabc");
}

TEST(Console, AFailedWriteIsRememberedAndNothingElseChanges)
{
    const ChildResult child = RunInChild([] {
        // Writes to /dev/full fail with ENOSPC.
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        const bool before = ConsoleWriteFailed();
        PrintText("lost");
        EndLine();
        // 10 means the failure was flagged before anything was written, 11 that it was not flagged
        // afterwards.
        return before ? 10 : ConsoleWriteFailed() ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

TEST(Console, ClearScreenClearsTheTerminalAndWritesNothingToStandardOutput)
{
    // The test holds the master side and reads there what reaches the terminal. O_NOCTTY keeps the
    // terminal from becoming the controlling one of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);

    const ChildResult child = RunInChild([&] {
        // A session leader that opens a terminal makes it its controlling one.
        setsid();
        const int terminal = open(slave.c_str(), O_RDWR);
        if (terminal < 0) {
            return 10;
        }
        ClearScreen();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(child.out, "");

    std::string screen;
    pollfd ready = {master, POLLIN, 0};
    char buffer[64];
    // Reading ends once nothing has arrived for 100 ms, or when the terminal has hung up and
    // nothing is left to read.
    while (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        screen.append(buffer, static_cast<std::size_t>(count));
    }
    close(master);
    EXPECT_EQ(screen, "\x1b[H\x1b[2J");
}

}  // namespace
