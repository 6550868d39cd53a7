/*
 * Checks that DecodePortInstruction recognises x86 port reads and writes in raw code bytes and
 * refuses everything else in the table. Each table row becomes one test of its own.
 */
#include "dryrun/port_instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct DecodeCase {
    // Becomes the suffix of the test name, so it must be unique and hold only letters and digits.
    const char* name;
    std::vector<std::uint8_t> code;
    // An empty initialiser stands for a refusal.
    PortInstruction expected;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, FindsDirectionPortWidthAndLength)
{
    // The size bounds the decoder: a lone 0xE6 lacks its port byte and must be refused.
    const PortInstruction got = DecodePortInstruction(GetParam().code.data(), GetParam().code.size());
    const PortInstruction& want = GetParam().expected;
    EXPECT_EQ(got.valid, want.valid);
    // For a refusal only valid is compared; the other fields carry no promise. Length counts
    // prefixes, so 0x66 0xE7 0x70 gives width 2 and length 3.
    if (want.valid) {
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.immediate_port, want.immediate_port);
        EXPECT_EQ(got.port, want.port);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.length, want.length);
    }
}

// Trailing bytes stand for whatever instruction follows.
INSTANTIATE_TEST_SUITE_P(
    Instructions, Decode,
    testing::Values(
        DecodeCase{"OutDxAl", {0xEE, 0x90}, {true, true, false, 0, 1, 1}},
        DecodeCase{"InAlDx", {0xEC, 0x90}, {true, false, false, 0, 1, 1}},
        DecodeCase{"OutDxEax", {0xEF}, {true, true, false, 0, 4, 1}},
        DecodeCase{"InAxDx", {0x66, 0xED}, {true, false, false, 0, 2, 2}},
        DecodeCase{"OutImmAl", {0xE6, 0x80, 0x90}, {true, true, true, 0x80, 1, 2}},
        DecodeCase{"InAlImm", {0xE4, 0x61}, {true, false, true, 0x61, 1, 2}},
        DecodeCase{"OutImmAx", {0x66, 0xE7, 0x70}, {true, true, true, 0x70, 2, 3}},
        DecodeCase{"InEaxImm", {0xE5, 0x71}, {true, false, true, 0x71, 4, 2}},
        DecodeCase{"RexPrefix", {0x48, 0xEE}, {true, true, false, 0, 1, 2}},
        DecodeCase{"ImmediateCutOff", {0xE6}, {}},
        DecodeCase{"Outsb", {0xF3, 0x6E}, {}},
        DecodeCase{"Insb", {0x6C}, {}},
        DecodeCase{"Mov", {0x89, 0x07}, {}},
        DecodeCase{"Loop", {0xE2, 0xFE}, {}},
        DecodeCase{"Jmp", {0xE9, 0, 0, 0, 0}, {}},
        DecodeCase{"PrefixesOnly", {0x66, 0x66}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
