#pragma once
// A small reader of SDP data elements for the stand-in libraries, which must
// not link the program's own parser. It walks the bytes the stand-ins build
// themselves (SdpRecordOf) and refuses anything that runs past its input.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavrin::standins {

struct SdpElement {
    std::uint8_t type = 0;            // descriptor type (0 nil, 1 uint, 3 uuid, 4 text, 6 sequence, ...)
    const std::uint8_t* header = nullptr;  // the element from its descriptor byte
    const std::uint8_t* data = nullptr;    // its content
    std::size_t size = 0;             // content bytes
    std::size_t total = 0;            // header and content bytes
};

// The element at the start of [at, at + available); nullopt when it does
// not fit.
inline std::optional<SdpElement> ReadSdpElement(const std::uint8_t* at, std::size_t available) {
    if (available < 1) return std::nullopt;
    SdpElement e;
    e.header = at;
    e.type = static_cast<std::uint8_t>(at[0] >> 3);
    const unsigned sizeIndex = at[0] & 7u;
    std::size_t headerBytes = 1;
    if (e.type == 0) {
        e.size = 0;
    } else if (sizeIndex <= 4) {
        e.size = std::size_t{1} << sizeIndex;
    } else {
        const std::size_t lengthBytes = std::size_t{1} << (sizeIndex - 5);
        if (available < 1 + lengthBytes) return std::nullopt;
        e.size = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) e.size = (e.size << 8) | at[1 + i];
        headerBytes += lengthBytes;
    }
    if (e.size > available - headerBytes) return std::nullopt;
    e.data = at + headerBytes;
    e.total = headerBytes + e.size;
    return e;
}

// Calls visit(element) for each element inside a sequence's content; false
// when the content does not split into whole elements.
template <typename Visit>
bool ForEachSdpElement(const SdpElement& sequence, Visit visit) {
    std::size_t offset = 0;
    while (offset < sequence.size) {
        const auto element = ReadSdpElement(sequence.data + offset, sequence.size - offset);
        if (!element) return false;
        visit(*element);
        offset += element->total;
    }
    return true;
}

inline std::uint32_t SdpUnsigned(const SdpElement& e) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < e.size && i < 4; ++i) value = (value << 8) | e.data[i];
    return value;
}

}  // namespace tavrin::standins
