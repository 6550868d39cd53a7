#pragma once

#include <cstddef>
#include <cstdint>

// An x86 IN or OUT instruction, as found at the address that faulted.
struct PortInstruction {
    bool valid = false;
    bool out = false;
    bool immediate_port = false;  // the port is the byte in the instruction, not DX
    std::uint8_t port = 0;        // for immediate_port
    int width = 1;                // bytes moved: 1, 2 or 4
    int length = 0;               // bytes of the instruction, prefixes included
};

// Decodes IN AL/AX/EAX from DX or imm8 and OUT DX or imm8 from AL/AX/EAX,
// with operand-size and REX prefixes. Anything else, the string forms INS
// and OUTS among them, is not valid.
PortInstruction DecodePortInstruction(const std::uint8_t* code, std::size_t size);
