#pragma once
// The transports a client connection can use. The ordinals are fixed: the
// detection keeps them as bit n of its transport set.
#include <cstdint>

namespace tavrin::bluetooth {

enum TBFAPITransport : std::uint8_t {
    atBluetooth = 0,
    atIrDA = 1,
    atCOM = 2,
};

}  // namespace tavrin::bluetooth
