/*
 * Decodes a two-wire bus purely from level changes and plays the receiving slave on it. Every
 * change enters through SlaveLinesChanged, which sorts it into start, stop, clock rise or clock
 * fall and calls the matching handler. The handlers share the TwoWireSlave record: a rise samples
 * the data line, the next fall turns the sample into a bit, and the eighth fall completes a byte
 * and opens the acknowledge. Since a handler relies on the state the previous one left, changes
 * must be fed in the order they happen.
 */
#include "sim/two_wire.h"

namespace {

// Must run before the caller resets state and bits, because the fault text is built from them. The
// transfer number counts from 1 and names the transfer being cut off, as the new one has not been
// added yet.
void CheckNotInsideByte(TwoWireSlave& slave, const char* condition)
{
    // A start or stop belongs between bytes; inside one it cuts the byte off.
    const bool inside = (slave.state == ReceiverState::Bits && slave.bits > 0) ||
                        slave.state == ReceiverState::Acknowledge;
    if (!inside) {
        return;
    }
    std::string fault = "transfer " + std::to_string(slave.transfers.size()) + ": byte cut short by a ";
    fault += condition;
    fault += slave.state == ReceiverState::Acknowledge ? " during its acknowledge clock"
                                                       : " after " + std::to_string(slave.bits) + " bits";
    slave.faults.push_back(fault);
}

void OnStart(TwoWireSlave& slave)
{
    const bool repeated = slave.state != ReceiverState::Idle;
    CheckNotInsideByte(slave, repeated ? "repeated start" : "start");
    ++(repeated ? slave.repeated_starts : slave.starts);
    slave.transfers.push_back({repeated, {}});
    slave.state = ReceiverState::Bits;
    slave.bits = 0;
    slave.shift = 0;
    slave.sampled = false;
    slave.selected = false;
    slave.holding_data_low = false;
}

void OnStop(TwoWireSlave& slave)
{
    CheckNotInsideByte(slave, "stop");
    ++slave.stops;
    slave.state = ReceiverState::Idle;
    slave.holding_data_low = false;
}

void OnClockRise(TwoWireSlave& slave, bool sda)
{
    if (slave.state == ReceiverState::Bits) {
        slave.sampled = true;
        slave.sampled_high = sda;
    } else if (slave.state == ReceiverState::Acknowledge) {
        slave.transfers.back().bytes.back().acknowledged = !sda;
    }
}

SlaveDelivery OnClockFall(TwoWireSlave& slave)
{
    SlaveDelivery delivery;
    // A start clears sampled, so the clock fall that follows it adds no bit.
    if (slave.state == ReceiverState::Bits && slave.sampled) {
        slave.sampled = false;
        // Bits arrive highest first: 0x74 stands at 0x3A after seven of them, and the last 0 makes
        // it 0x3A << 1 = 0x74.
        slave.shift = static_cast<std::uint8_t>(slave.shift << 1 | (slave.sampled_high ? 1 : 0));
        ++slave.bits;
    }
    if (slave.state == ReceiverState::Bits && slave.bits == 8) {
        std::vector<ReceivedByte>& bytes = slave.transfers.back().bytes;
        // The acknowledge is not known yet; OnClockRise fills it in at the ninth clock.
        bytes.push_back({slave.shift, false});
        if (bytes.size() == 1) {
            // The whole byte is compared, lowest bit included, so a slave at 0x74 does not answer
            // 0x75.
            slave.selected = slave.present && slave.shift == slave.address;
        } else if (slave.selected) {
            delivery = {true, static_cast<int>(bytes.size()) - 1, slave.shift};
        }
        // From the eighth falling edge to the ninth the slave holds data low.
        slave.holding_data_low = slave.selected;
        slave.state = ReceiverState::Acknowledge;
    } else if (slave.state == ReceiverState::Acknowledge) {
        slave.holding_data_low = false;
        slave.state = ReceiverState::Bits;
        slave.bits = 0;
        slave.shift = 0;
    }
    return delivery;
}

}  // namespace

SlaveDelivery SlaveLinesChanged(TwoWireSlave& slave, Lines before, Lines after)
{
    // With the clock high, data rising is a stop and data falling a start. A data change under a
    // low clock matches no branch and leaves the slave as it is.
    if (before.scl && after.scl && before.sda != after.sda) {
        if (after.sda) {
            OnStop(slave);
        } else {
            OnStart(slave);
        }
    } else if (!before.scl && after.scl) {
        OnClockRise(slave, after.sda);
    } else if (before.scl && !after.scl) {
        return OnClockFall(slave);
    }
    return {};
}
