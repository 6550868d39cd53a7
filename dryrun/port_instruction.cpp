/*
 * Tells from raw code bytes whether they are an IN or OUT, skipping prefixes first and taking
 * direction, width and port form from the opcode.
 */
#include "dryrun/port_instruction.h"

PortInstruction DecodePortInstruction(const std::uint8_t* code, std::size_t size)
{
    PortInstruction instruction;
    std::size_t at = 0;
    bool operand_16 = false;
    for (; at < size; ++at) {
        if (code[at] == 0x66) {
            operand_16 = true;
        } else if ((code[at] & 0xF0) != 0x40) {  // REX changes nothing for IN and OUT
            break;
        }
    }
    if (at >= size) {
        return instruction;
    }
    const std::uint8_t opcode = code[at++];
    // E4 to E7 take the port from the next byte, EC to EF from DX. The bytes 66 EF give a 16-bit
    // OUT to DX, length 2.
    if (opcode < 0xE4 || (opcode > 0xE7 && opcode < 0xEC) || opcode > 0xEF) {
        return instruction;
    }
    instruction.out = opcode & 0x02;
    instruction.width = (opcode & 0x01) ? (operand_16 ? 2 : 4) : 1;
    instruction.immediate_port = opcode < 0xEC;
    if (instruction.immediate_port) {
        if (at >= size) {
            return instruction;
        }
        instruction.port = code[at++];
    }
    instruction.length = static_cast<int>(at);
    instruction.valid = true;
    return instruction;
}
