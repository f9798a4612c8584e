#pragma once
// TBFByteArray: the growable array of bytes in which SDP records, packets and
// buffers travel between the stack adapters, the parser and the OBEX layer.
#include <cstdint>
#include <vector>

namespace tavrin::bluetooth {

using TBFByteArray = std::vector<std::uint8_t>;

}  // namespace tavrin::bluetooth
