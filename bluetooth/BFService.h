#pragma once
// TBFBluetoothService: one service a remote device offers, and the list the
// service queries return. The RFCOMM channel of OBEX Object Push is what the
// client transports look for here.
#include "bluetooth/BFGuid.h"
#include "bluetooth/BFList.h"

#include <cstdint>
#include <string>

namespace tavrin::bluetooth {

class TBFBluetoothService {
public:
    // The system's fields, in their order.
    std::uint8_t Channel = 0;  // RFCOMM server channel, 0 when unknown
    std::string Comment;
    std::string Name;
    TGUID UUID{};
    std::uint16_t UUID16 = 0;

    void Clear() { *this = TBFBluetoothService{}; }
};

using TBFBluetoothServices = TBFList<TBFBluetoothService>;

}  // namespace tavrin::bluetooth
