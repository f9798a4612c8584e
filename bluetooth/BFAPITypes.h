#pragma once
// The Bluetooth stacks the system can use, and the sets in which stack
// detection records stacks and transports. A set is a bit set with bit n for
// ordinal n, so its raw value matches the one the system always stored.
#include "bluetooth/BFTransport.h"

#include <cstdint>
#include <initializer_list>

namespace tavrin::bluetooth {

enum TBFBluetoothAPI : std::uint8_t {
    baBlueSoleil = 0,
    baWinSock = 1,  // the Microsoft stack
    baWidComm = 2,
    baToshiba = 3,
    baBlueZ = 4,  // BlueZ over D-Bus (Linux); listed after the four
};

template <typename E>
class TBFSet {
public:
    constexpr TBFSet() = default;
    constexpr TBFSet(std::initializer_list<E> items) {
        for (E item : items) Include(item);
    }

    constexpr void Include(E item) { bits_ |= Bit(item); }
    constexpr void Exclude(E item) { bits_ &= static_cast<std::uint8_t>(~Bit(item)); }
    constexpr bool Contains(E item) const { return (bits_ & Bit(item)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Clear() { bits_ = 0; }
    constexpr std::uint8_t Bits() const { return bits_; }

    friend constexpr bool operator==(TBFSet a, TBFSet b) { return a.bits_ == b.bits_; }

private:
    static constexpr std::uint8_t Bit(E item) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(item)); }
    std::uint8_t bits_ = 0;
};

using TBFBluetoothAPIs = TBFSet<TBFBluetoothAPI>;
using TBFAPITransports = TBFSet<TBFAPITransport>;

}  // namespace tavrin::bluetooth
