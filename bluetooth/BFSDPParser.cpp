#include "bluetooth/BFSDPParser.h"

#include <optional>

namespace tavrin::bluetooth {
namespace {

constexpr std::uint8_t kAttributeId = 0x09;    // unsigned 16-bit integer
constexpr std::uint8_t kSequence8 = 0x35;      // sequence, 1-byte length
constexpr std::uint8_t kSequence16 = 0x36;     // sequence, 2-byte length

using Bytes = std::span<const std::uint8_t>;

std::uint32_t BigEndian(Bytes data, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data[at + i];
    return value;
}

struct ElementHeader {
    std::size_t headerLength;
    std::uint64_t dataLength;
};

// The header at `at` (which is inside the data). Size index 0-4: 1, 2, 4, 8
// or 16 data bytes after a 1-byte header (none for nil, type 0); 5-7: a
// 1-, 2- or 4-byte big-endian length follows. Nullopt when that length
// field itself is cut off.
std::optional<ElementHeader> ReadHeader(Bytes data, std::size_t at) {
    const std::uint8_t header = data[at];
    const unsigned index = header & 0x07;
    if (index <= 4) {
        if ((header >> 3) == 0) return ElementHeader{1, 0};
        return ElementHeader{1, std::uint64_t{1} << index};
    }
    const std::size_t width = index == 5 ? 1 : index == 6 ? 2 : 4;
    if (data.size() - at < 1 + width) return std::nullopt;
    return ElementHeader{1 + width, BigEndian(data, at + 1, width)};
}

// Walks one attribute value starting at `pos`, appending its elements.
// False when the data ends before the value does.
bool WalkValue(Bytes data, std::size_t& pos, TBFSDPAttributeElements& elements) {
    const std::size_t size = data.size();
    if (pos >= size) return false;
    const auto value = ReadHeader(data, pos);
    if (!value) return false;
    // Signed: an element longer than what is left of the value ends the walk.
    std::int64_t left = static_cast<std::int64_t>(value->headerLength + value->dataLength);
    while (left > 0) {
        if (pos >= size) return false;
        const std::uint8_t header = data[pos];
        if (header == kSequence8 || header == kSequence16) {
            const std::size_t step = header == kSequence8 ? 2 : 3;
            left -= static_cast<std::int64_t>(step);
            pos += step;
            continue;
        }
        const auto element = ReadHeader(data, pos);
        if (!element) return false;
        const std::size_t dataStart = pos + element->headerLength;  // <= size
        if (element->dataLength > size - dataStart) return false;
        const std::size_t dataLength = static_cast<std::size_t>(element->dataLength);
        TBFSDPElement& added = elements.Add();
        added.ElementType = static_cast<std::uint8_t>(header >> 3);
        added.Size = static_cast<std::uint32_t>(dataLength);
        added.Data.assign(data.begin() + static_cast<std::ptrdiff_t>(dataStart),
                          data.begin() + static_cast<std::ptrdiff_t>(dataStart + dataLength));
        pos = dataStart + dataLength;
        left -= static_cast<std::int64_t>(element->headerLength + dataLength);
    }
    return true;
}

}  // namespace

std::uint8_t TBFSDPElement::AsByte() const { return Data.size() >= 1 ? Data[0] : 0; }

std::uint16_t TBFSDPElement::AsWord() const {
    return Data.size() >= 2 ? static_cast<std::uint16_t>(BigEndian(Data, 0, 2)) : 0;
}

std::uint32_t TBFSDPElement::AsDWord() const { return Data.size() >= 4 ? BigEndian(Data, 0, 4) : 0; }

const TBFSDPAttribute* TBFSDPServiceRecord::AttributeByID(std::uint16_t id) const {
    for (const TBFSDPAttribute& attribute : Attributes) {
        if (attribute.ID == id) return &attribute;
    }
    return nullptr;
}

TBFSDPParser::TBFSDPParser(std::span<const std::uint8_t> data) { Parse(data); }

void TBFSDPParser::Parse(Bytes data) {
    const std::size_t size = data.size();
    std::size_t pos = 0;
    TBFSDPServiceRecord* record = nullptr;
    while (pos < size) {
        const std::uint8_t header = data[pos];
        if (header != kAttributeId) {
            pos += header == kSequence8 ? 2 : 3;
            continue;
        }
        if (size - pos < 3) return;
        const auto id = static_cast<std::uint16_t>(BigEndian(data, pos + 1, 2));
        pos += 3;
        if (id == 0x0000) {
            // The handle is a 32-bit integer: one header byte, four data bytes.
            if (size - pos < 5) return;
            record = &records_.Add();
            record->Handle = BigEndian(data, pos + 1, 4);
            pos += 5;
            continue;
        }
        TBFSDPAttribute orphan;  // before any record: read past, then dropped
        TBFSDPAttribute& attribute = record ? record->Attributes.Add() : orphan;
        attribute.ID = id;
        if (!WalkValue(data, pos, attribute.Elements)) return;
    }
}

}  // namespace tavrin::bluetooth
