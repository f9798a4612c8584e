#pragma once
// TBFSDPParser: the raw bytes of SDP service records (as the Microsoft stack
// returns them per service) turned into records of attributes, each holding
// a FLAT list of data elements. Nested sequences with a 1- or 2-byte length
// (headers 0x35, 0x36) are dissolved, so the n-th element of an attribute is
// read without walking a tree: the RFCOMM channel of OBEX Object Push is
// element 2 of the protocol descriptor list (0x0004).
//
// How the bytes are read, from position 0:
//   - A byte other than 0x09 where an attribute may begin is a container
//     header and is stepped over (2 bytes for 0x35, else 3); that is how the
//     outer sequence of a record and a sequence of records are entered.
//   - 0x09 hh ll is an attribute id. Id 0x0000 starts a new record whose
//     Handle is the 32-bit value after the value's header byte; the record
//     ends where the next 0x0000 begins, so one array may hold several.
//   - Any other id becomes an attribute of the current record. Its value is
//     walked for exactly the value's total length: 0x35/0x36 headers are
//     entered, every other element (0x37 sequences and alternatives
//     included) is kept whole with its content as Data.
//
// What untrusted input gives (the parser raises nothing):
//   - Attributes before the first 0x0000 have no record to belong to; they
//     are read past and dropped.
//   - A length that points beyond the end of the data stops the parse there.
//     Everything complete before that point is kept: the records, the
//     attribute being read, and its elements up to the cut one. An element
//     whose header or data is cut is not recorded, and a record whose handle
//     is cut is not started. Nothing is read past the end, and nothing is
//     allocated for a length the data does not back.
//   - A nil element (type 0) has no data bytes, as a value on its own too.
//   - Element types are not validated: the users check which attributes are
//     present and how many elements they hold before reading.
#include "bluetooth/BFByteArray.h"
#include "bluetooth/BFList.h"

#include <cstdint>
#include <span>

namespace tavrin::bluetooth {

class TBFSDPElement {
public:
    std::uint8_t ElementType = 0;  // the header's type descriptor, 0..31
    std::uint32_t Size = 0;        // data length in bytes; Data holds exactly Size bytes
    TBFByteArray Data;

    // Big-endian readers of the start of Data. Data too short for the width
    // gives 0 rather than a read past its end.
    std::uint8_t AsByte() const;
    std::uint16_t AsWord() const;
    std::uint32_t AsDWord() const;
};

using TBFSDPAttributeElements = TBFList<TBFSDPElement>;

class TBFSDPAttribute {
public:
    std::uint16_t ID = 0;
    TBFSDPAttributeElements Elements;
};

using TBFSDPAttributes = TBFList<TBFSDPAttribute>;

class TBFSDPServiceRecord {
public:
    TBFSDPAttributes Attributes;
    std::uint32_t Handle = 0;

    // The first attribute with this id, or nullptr.
    const TBFSDPAttribute* AttributeByID(std::uint16_t id) const;
};

using TBFSDPServiceRecords = TBFList<TBFSDPServiceRecord>;

class TBFSDPParser {
public:
    // Parses at once; the result does not refer to `data` afterwards.
    explicit TBFSDPParser(std::span<const std::uint8_t> data);

    const TBFSDPServiceRecords& Records() const { return records_; }

private:
    void Parse(std::span<const std::uint8_t> data);

    TBFSDPServiceRecords records_;
};

}  // namespace tavrin::bluetooth
