/*
 * Runs the built simulator as a child process and judges it by exit status, standard output and
 * standard error. The trace on standard output is compared with an expected text, and the display
 * picture and bus summary on standard error are searched for key phrases. The last test closes the
 * loop by having sigrok-cli decode the dumped VCD file and comparing its bytes with those read
 * back from the trace.
 */
#include "tests/support/demo_expected.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string SIM = LCD_DEMO_SIM;

TEST(LcdDemoSim, StandardOutputHoldsExactlyTheTraceAndTheDisplayGoesToStandardError)
{
    const ChildResult run = RunProgram({SIM});
    EXPECT_EQ(ExitCode(run), 0);
    // The callback gives the acknowledge digit for each byte; 0 is a line held low, meaning
    // acknowledged.
    EXPECT_EQ(run.out, ExpectedTrace([](std::size_t) { return 0; }));
    EXPECT_NE(run.err.find(" 1 |Testtext in Zeile 1     |"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("75 bytes sent, 75 acknowledged, in 8 transfers (1 start, 7 repeated starts"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("timing: meets I2C standard mode"), std::string::npos) << run.err;
}

// A missing display is not an error for the program, so the status stays 0 and all 75 bytes are
// still sent. The display stays off because no instruction reaches it.
TEST(LcdDemoSim, WithNoDisplayEveryAcknowledgeDigitIs1AndNothingElseDiffers)
{
    const ChildResult run = RunProgram({SIM, "--absent"});
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_EQ(run.out, ExpectedTrace([](std::size_t) { return 1; }));
    EXPECT_NE(run.err.find("75 bytes sent, 0 acknowledged"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("display off"), std::string::npos) << run.err;
}

TEST(LcdDemoSim, SaysItsVersion)
{
    const ChildResult run = RunProgram({SIM, "--version"});
    EXPECT_EQ(ExitCode(run), 0);
    EXPECT_EQ(run.out, "lcd-demo-sim " LCD_DEMO_VERSION "\n");
}

struct BadUse {
    std::vector<std::string> arguments;
    // 2 for a command line that cannot be understood, 1 for a file that cannot be written.
    int status;
    // Only a part of standard error, so text around it may change freely.
    const char* message;
};

class LcdDemoSimBadUse : public testing::TestWithParam<BadUse> {};

TEST_P(LcdDemoSimBadUse, RunsNothing)
{
    std::vector<std::string> command = {SIM};
    command.insert(command.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ChildResult run = RunProgram(command);
    EXPECT_EQ(ExitCode(run), GetParam().status);
    // Even the unwritable file must be noticed before any of the trace is printed.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, LcdDemoSimBadUse,
    testing::Values(BadUse{{"--loud"}, 2, "unknown option '--loud'\nusage: lcd-demo-sim [--vcd FILE] [--absent]"},
                    BadUse{{"--vcd"}, 2, "missing file name after '--vcd'\nusage:"},
                    BadUse{{"--vcd", "/nonexistent/dir/run.vcd"}, 1, "cannot write /nonexistent/dir/run.vcd"}));

// Every core busy with other work: the scheduler takes the CPU from the run
// at any moment, which may stretch a phase but never shorten one.
TEST(LcdDemoSim, MeetsStandardModeInEveryRunWhileEveryCoreIsBusy)
{
    std::vector<pid_t> loads;
    for (long core = 0; core < sysconf(_SC_NPROCESSORS_ONLN); ++core) {
        const pid_t load = fork();
        if (load == 0) {
            for (;;) {
                asm volatile("");  // a loop the compiler must keep
            }
        }
        loads.push_back(load);
    }
    for (int run = 0; run < 20; ++run) {
        const ChildResult result = RunProgram({SIM});
        // These checks are non-fatal on purpose of cleanup: an ASSERT would return from the test
        // before the loop below ends the load processes, leaving them spinning.
        EXPECT_EQ(ExitCode(result), 0) << result.err;
        EXPECT_NE(result.err.find("timing: meets I2C standard mode"), std::string::npos) << "run " << run << "\n"
                                                                                          << result.err;
    }
    for (const pid_t load : loads) {
        kill(load, SIGKILL);
        waitpid(load, nullptr, 0);
    }
}

// Reads the trace back into the bytes and acknowledges it reports.
std::vector<std::string> TraceBytes(const std::string& trace)
{
    std::vector<std::string> bytes;
    std::istringstream lines(trace);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        int value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // Bit digits stand three columns apart from column 1, highest bit first, so the last
            // is at column 22. Digits 0 1 1 1 0 1 0 0 give 0x74. The acknowledge digit is at
            // column 28, so each line needs at least 29 characters.
            value = value << 1 | (line[1 + 3 * bit] - '0');
        }
        char text[16];
        std::snprintf(text, sizeof text, "%02X %s", value, line[28] == '0' ? "ACK" : "NACK");
        bytes.push_back(text);
    }
    return bytes;
}

// sigrok's own I2C decoder reads the dumped lines as a logic analyser would.
TEST(LcdDemoSim, SigrokDecodesFromTheVcdTheBytesAndAcknowledgesOfTheTrace)
{
    // The shell returns non-zero when the tool is not found, and the test is then skipped instead
    // of failed.
    if (std::system("command -v sigrok-cli > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed";
    }
    for (const char* mode : {"", "--absent"}) {
        const std::string vcd = testing::TempDir() + "lcd-demo-run.vcd";
        std::vector<std::string> command = {SIM, "--vcd", vcd};
        // The empty mode is the plain run; passed on as it is, it would reach the program as an
        // empty argument.
        if (*mode != '\0') {
            command.push_back(mode);
        }
        const ChildResult run = RunProgram(command);
        ASSERT_EQ(ExitCode(run), 0) << run.err;

        const ChildResult decoded =
            RunProgram({"/bin/sh", "-c",
                        "sigrok-cli -I vcd -i '" + vcd +
                            "' -P i2c:scl=SCL:sda=SDA -A i2c=start:repeat-start:stop:address-write:data-write:ack:nack"});
        ASSERT_EQ(ExitCode(decoded), 0) << decoded.err;
        std::vector<std::string> bytes;
        long starts = 0;
        long repeated = 0;
        std::istringstream lines(decoded.out);
        std::string line;
        while (std::getline(lines, line)) {
            // Drops the decoder's name in front of the event. The search stops at the first ": ",
            // so the one inside "Address write: 3A" survives for the scans below.
            const std::string event = line.substr(line.find(": ") + 2);
            unsigned value = 0;
            if (event == "Start") {
                ++starts;
            } else if (event == "Start repeat") {
                ++repeated;
            } else if (std::sscanf(event.c_str(), "Address write: %x", &value) == 1) {
                char text[4];
                // sigrok reports the seven-bit address without the direction bit. Shifting left
                // restores the byte as sent, with 0 for write: 3A becomes 74.
                std::snprintf(text, sizeof text, "%02X", value << 1);
                bytes.push_back(text);
            } else if (std::sscanf(event.c_str(), "Data write: %x", &value) == 1) {
                char text[4];
                std::snprintf(text, sizeof text, "%02X", value);
                bytes.push_back(text);
            } else if ((event == "ACK" || event == "NACK") && !bytes.empty()) {
                // An acknowledge belongs to the byte before it, so it completes the last entry;
                // the check for an empty list keeps back() valid.
                bytes.back() += " " + event;
            }
        }
        // One start and seven repeated starts match the eight transfers of the summary, with or
        // without a display.
        EXPECT_EQ(starts, 1) << mode;
        EXPECT_EQ(repeated, 7) << mode;
        EXPECT_EQ(bytes, TraceBytes(run.out)) << mode;
        std::remove(vcd.c_str());
    }
}

}  // namespace
