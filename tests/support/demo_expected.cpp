/*
 * Holds the demo's expected bus traffic as text and derives the byte list and the printed trace
 * from it, so that the expectations rest on one table. RunProgram instead starts an executable and
 * hands its output to RunInChild for capture.
 */
#include "tests/support/demo_expected.h"

#include "tests/support/capture.h"

#include <sstream>

#include <unistd.h>

// The fourth row ends in the eight pattern bytes of the user character; the sixth and eighth carry
// the two texts in ASCII, the final 00 being that character's code.
const std::vector<std::string> RUN_TRANSFERS = {
    "S 74 00 2A 0C 06",
    "S 74 00 01 02",
    "S 74 00 40",
    "S 74 40 04 0A 11 15 15 11 0A 04",
    "S 74 00 80",
    "S 74 40 54 65 73 74 74 65 78 74 20 69 6E 20 5A 65 69 6C 65 20 31",
    "S 74 00 C0",
    "S 74 40 55 73 65 72 20 64 65 66 69 6E 65 64 20 63 68 61 72 20 23 30 30 3A 20 00",
};

std::vector<int> RunBytes()
{
    std::vector<int> bytes;
    for (const std::string& transfer : RUN_TRANSFERS) {
        std::istringstream fields(transfer.substr(1));
        std::string hex;
        while (fields >> hex) {
            bytes.push_back(std::stoi(hex, nullptr, 16));
        }
    }
    return bytes;
}

std::string TraceLine(int byte, int ack)
{
    std::string line;
    // Highest bit first: 0x74 prints the digits 0 1 1 1 0 1 0 0, each with a space on both sides.
    for (int i = 7; i >= 0; --i) {
        line += std::string(" ") + char('0' + (byte >> i & 1)) + " ";
    }
    return line + "--> " + char('0' + ack) + " \r\n";
}

std::string ExpectedTrace(int (*ack_of)(std::size_t))
{
    std::string trace = " -------- Data --------     Ack\r\n";
    const std::vector<int> bytes = RunBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        trace += TraceLine(bytes[i], ack_of(i));
    }
    return trace;
}

ChildResult RunProgram(const std::vector<std::string>& command, const std::function<void()>& prepare)
{
    return RunInChild([&] {
        setsid();
        if (prepare) {
            prepare();
        }
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        // execv does not search PATH, so the first word must be a path. It returns only on
        // failure, and 127 then becomes the child's status.
        execv(argv[0], argv.data());
        return 127;
    });
}
