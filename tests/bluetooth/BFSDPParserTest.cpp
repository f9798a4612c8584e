// SDP record parsing: the flat element lists, several records in one array,
// and input that is cut short or lies about its lengths.
#include "bluetooth/BFSDPParser.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::bluetooth {
namespace {

using Bytes = TBFByteArray;

// Appends each part's bytes in the order given, so an empty list or empty parts add nothing; the
// helpers below build every test input from this.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A sequence header fitting the body: 0x35 up to 255 bytes, else 0x36.
Bytes Sequence(const Bytes& body) {
    // The one-byte length form covers bodies up to 255 bytes; longer bodies take a two-byte
    // big-endian length, so a 300-byte body gets 0x36 0x01 0x2C. The two-byte form holds lengths
    // up to 0xFFFF.
    Bytes header = body.size() <= 0xFF
                       ? Bytes{0x35, static_cast<std::uint8_t>(body.size())}
                       : Bytes{0x36, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    return Concat({header, body});
}

// One record: its handle attribute, then the attribute bytes, in a sequence.
Bytes Record(std::uint32_t handle, const Bytes& attributes) {
    // Attribute ID 0x0000 with a 0x0A value carries the handle as four big-endian bytes, so handle
    // 0x10000 becomes 00 01 00 00. The record tests expect this pair to set Handle and not to
    // appear among the attributes.
    const Bytes handleAttribute{0x09, 0x00, 0x00, 0x0A, static_cast<std::uint8_t>(handle >> 24),
                                static_cast<std::uint8_t>(handle >> 16), static_cast<std::uint8_t>(handle >> 8),
                                static_cast<std::uint8_t>(handle)};
    return Sequence(Concat({handleAttribute, attributes}));
}

// The worked example: a serial-port-like record whose protocol descriptor
// list names RFCOMM channel 9.
const Bytes kExample{0x35, 0x21, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x05,  // handle 0x00010005
                     0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05,              // 0x0001: UUID 0x1105
                     0x09, 0x00, 0x04, 0x35, 0x0C,                                // 0x0004:
                     0x35, 0x03, 0x19, 0x01, 0x00,                                //   L2CAP
                     0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x09};                   //   RFCOMM, channel 9

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only appear in functions
// returning void, and this one returns a reference.
const TBFSDPAttribute& OnlyAttribute(const TBFSDPParser& parser) {
    EXPECT_EQ(parser.Records().Count(), 1u);
    EXPECT_EQ(parser.Records()[0].Attributes.Count(), 1u);
    return parser.Records()[0].Attributes[0];
}

// The outer header's length 0x21 is 33, the bytes after the first two. The protocol list's 0x0C is
// 12: the L2CAP sequence takes 5 bytes and the RFCOMM sequence 7.
TEST(BFSDPParser, WorkedExample) {
    const TBFSDPParser parser(kExample);
    ASSERT_EQ(parser.Records().Count(), 1u);
    const TBFSDPServiceRecord& record = parser.Records()[0];
    EXPECT_EQ(record.Handle, 0x00010005u);
    // Only two attributes are expected because the leading ID 0x0000 pair becomes Handle and is
    // not stored as an attribute.
    ASSERT_EQ(record.Attributes.Count(), 2u);

    const TBFSDPAttribute* classes = record.AttributeByID(0x0001);
    ASSERT_NE(classes, nullptr);
    ASSERT_EQ(classes->Elements.Count(), 1u);
    // ElementType is the descriptor's top five bits: 0x19 >> 3 is 3 (UUID), and 0x08 >> 3 is 1
    // (unsigned integer).
    EXPECT_EQ(classes->Elements[0].ElementType, 3);
    EXPECT_EQ(classes->Elements[0].Size, 2u);
    EXPECT_EQ(classes->Elements[0].Data, (Bytes{0x11, 0x05}));
    // AsWord reads Data big-endian, so the bytes 0x11 0x05 give 0x1105.
    EXPECT_EQ(classes->Elements[0].AsWord(), 0x1105);

    const TBFSDPAttribute* protocols = record.AttributeByID(0x0004);
    ASSERT_NE(protocols, nullptr);
    // The two nested sequences are dissolved, so the list comes out flat: UUID 0x0100, UUID
    // 0x0003, then the one-byte channel 9.
    ASSERT_EQ(protocols->Elements.Count(), 3u);
    EXPECT_EQ(protocols->Elements[0].AsWord(), 0x0100);
    EXPECT_EQ(protocols->Elements[1].AsWord(), 0x0003);
    EXPECT_EQ(protocols->Elements[2].ElementType, 1);
    EXPECT_EQ(protocols->Elements[2].Size, 1u);
    EXPECT_EQ(protocols->Elements[2].AsByte(), 9);

    EXPECT_EQ(record.AttributeByID(0x0100), nullptr);
    EXPECT_EQ(record.AttributeByID(0x0000), nullptr);  // the handle is no attribute
}

// No records come from empty input, an empty sequence, or bytes that never form a handle
// attribute.
TEST(BFSDPParser, NothingToParse) {
    EXPECT_EQ(TBFSDPParser(Bytes{}).Records().Count(), 0u);
    EXPECT_EQ(TBFSDPParser(Bytes{0x35, 0x00}).Records().Count(), 0u);
    EXPECT_EQ(TBFSDPParser(Bytes{0xFF, 0x00, 0x35, 0x36, 0x01, 0x02}).Records().Count(), 0u);
}

// Each case checks the type (descriptor >> 3), the payload without its header, and that Size
// equals the payload length.
TEST(BFSDPParser, SingleValues) {
    const struct {
        const char* what;
        Bytes value;
        std::uint8_t type;
        Bytes data;
    } kCases[] = {
        {"uint16", {0x09, 0x01, 0x02}, 1, {0x01, 0x02}},
        {"uint32", {0x0A, 0x01, 0x02, 0x03, 0x04}, 1, {0x01, 0x02, 0x03, 0x04}},
        {"text", {0x25, 0x05, 'P', 'h', 'o', 'n', 'e'}, 4, {'P', 'h', 'o', 'n', 'e'}},
        {"empty text", {0x25, 0x00}, 4, {}},
        {"uuid128", {0x1C, 0, 0, 0x11, 0x05, 0, 0, 0x10, 0, 0x80, 0, 0, 0x80, 0x5F, 0x9B, 0x34, 0xFB}, 3,
         {0, 0, 0x11, 0x05, 0, 0, 0x10, 0, 0x80, 0, 0, 0x80, 0x5F, 0x9B, 0x34, 0xFB}},
        {"2-byte-length sequence", {0x36, 0x00, 0x03, 0x19, 0x11, 0x01}, 3, {0x11, 0x01}},
        // Not dissolved: one element holding the whole content.
        {"4-byte-length sequence", {0x37, 0x00, 0x00, 0x00, 0x05, 0x19, 0x11, 0x05, 0x08, 0x01}, 6,
         {0x19, 0x11, 0x05, 0x08, 0x01}},
        {"alternative", {0x3D, 0x03, 0x19, 0x11, 0x05}, 7, {0x19, 0x11, 0x05}},
        {"nil", {0x00}, 0, {}},
        {"boolean", {0x28, 0x01}, 5, {0x01}},
    };
    // Every value sits under attribute 0x0100 and is followed by attribute 0x0200 holding the
    // one-byte 0x2A. If the parser read too few or too many bytes of the value, that second
    // attribute would be missing or wrong.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A second attribute after the value shows the walk ended exactly at its end.
        const TBFSDPParser parser(Record(7, Concat({{0x09, 0x01, 0x00}, c.value, {0x09, 0x02, 0x00, 0x08, 0x2A}})));
        ASSERT_EQ(parser.Records().Count(), 1u);
        const TBFSDPServiceRecord& record = parser.Records()[0];
        ASSERT_EQ(record.Attributes.Count(), 2u);
        const TBFSDPAttribute& attribute = record.Attributes[0];
        EXPECT_EQ(attribute.ID, 0x0100);
        ASSERT_EQ(attribute.Elements.Count(), 1u);
        // The two-byte-length sequence holding one UUID dissolves to that UUID (type 3, data 11
        // 01). The four-byte-length sequence (type 6) and the alternative (0x3D >> 3 = 7) stay
        // single elements with their raw content.
        EXPECT_EQ(attribute.Elements[0].ElementType, c.type);
        EXPECT_EQ(attribute.Elements[0].Size, c.data.size());
        EXPECT_EQ(attribute.Elements[0].Data, c.data);
        const TBFSDPAttribute* next = record.AttributeByID(0x0200);
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(next->Elements.Count(), 1u);
        EXPECT_EQ(next->Elements[0].AsByte(), 0x2A);
    }
}

// A 300-byte text forces both the text and the record header into their two-byte length forms. The
// check on bytes[0] confirms Sequence really chose 0x36.
TEST(BFSDPParser, LongRecordParsesLikeShortOne) {
    const Bytes name(300, 'x');
    const Bytes bytes = Record(0x10000, Concat({{0x09, 0x01, 0x00, 0x26, 0x01, 0x2C}, name,  // 0x0100: text of 300
                                                {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x06}}));
    // If this fails, the record used the short form and the test would no longer cover long
    // lengths.
    ASSERT_EQ(bytes[0], 0x36);
    const TBFSDPParser parser(bytes);
    ASSERT_EQ(parser.Records().Count(), 1u);
    const TBFSDPServiceRecord& record = parser.Records()[0];
    EXPECT_EQ(record.Handle, 0x10000u);
    ASSERT_EQ(record.Attributes.Count(), 2u);
    EXPECT_EQ(record.Attributes[0].Elements[0].ElementType, 4);
    EXPECT_EQ(record.Attributes[0].Elements[0].Data, name);
    EXPECT_EQ(record.Attributes[1].ID, 0x0001);
    EXPECT_EQ(record.Attributes[1].Elements[0].AsWord(), 0x1106);
}

// An outer sequence wraps two record sequences; each inner record starts with its own handle pair,
// and that is how the parser splits them.
TEST(BFSDPParser, RecordsOfOneArray) {
    const Bytes first = Record(0x10001, {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05});
    const Bytes second = Record(0x10002, {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x06,  //
                                          0x09, 0x01, 0x00, 0x25, 0x03, 'F', 'T', 'P'});
    const TBFSDPParser parser(Sequence(Concat({first, second})));
    ASSERT_EQ(parser.Records().Count(), 2u);
    EXPECT_EQ(parser.Records()[0].Handle, 0x10001u);
    EXPECT_EQ(parser.Records()[1].Handle, 0x10002u);
    ASSERT_EQ(parser.Records()[0].Attributes.Count(), 1u);
    EXPECT_EQ(parser.Records()[0].Attributes[0].Elements[0].AsWord(), 0x1105);
    ASSERT_EQ(parser.Records()[1].Attributes.Count(), 2u);
    EXPECT_EQ(parser.Records()[1].Attributes[0].Elements[0].AsWord(), 0x1106);
    EXPECT_EQ(parser.Records()[1].AttributeByID(0x0100)->Elements[0].Data, (Bytes{'F', 'T', 'P'}));
}

// The leading attribute 0x0100 holds a five-byte sequence whose text content is 09 00 00, the same
// bytes that begin a handle attribute. The parser must skip those as content, and it drops the
// attribute because no record has begun yet.
TEST(BFSDPParser, AttributesBeforeTheFirstRecordAreDropped) {
    const Bytes bytes = Concat({{0x09, 0x01, 0x00, 0x35, 0x05, 0x25, 0x03, 0x09, 0x00, 0x00},  // text "09 00 00"
                                Record(0x10003, {0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x05})});
    const TBFSDPParser parser(bytes);
    ASSERT_EQ(parser.Records().Count(), 1u);  // the text's bytes started no record
    EXPECT_EQ(parser.Records()[0].Handle, 0x10003u);
    ASSERT_EQ(parser.Records()[0].Attributes.Count(), 1u);
    EXPECT_EQ(parser.Records()[0].Attributes[0].ID, 0x0001);
}

// Both duplicates are kept in order, and AttributeByID returns the earlier one, whose byte is 1.
TEST(BFSDPParser, DuplicateIdGivesFirst) {
    const TBFSDPParser parser(Record(1, {0x09, 0x00, 0x05, 0x08, 0x01, 0x09, 0x00, 0x05, 0x08, 0x02}));
    ASSERT_EQ(parser.Records()[0].Attributes.Count(), 2u);
    EXPECT_EQ(parser.Records()[0].AttributeByID(0x0005)->Elements[0].AsByte(), 1);
}

// Every prefix of valid input parses to a prefix of the whole result: the
// same records, attributes and elements up to the cut, nothing made up.
TEST(BFSDPParser, TruncatedInputKeepsWhatWasComplete) {
    // The whole input has five elements: one for 0x0001 and three for 0x0004 in the first record,
    // and one text in the second. A full-length cut must reach exactly that total.
    const Bytes input = Sequence(Concat({kExample, Record(0x10009, {0x09, 0x01, 0x00, 0x25, 0x04, 'O', 'B', 'E', 'X'})}));
    const TBFSDPParser whole(input);
    ASSERT_EQ(whole.Records().Count(), 2u);
    std::size_t lastElements = 0;
    // The cut runs from 0 to the full length inclusive, so both the empty input and the complete
    // input are parsed.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        SCOPED_TRACE("length " + std::to_string(cut));
        // A copy of exactly `cut` bytes, so ASan sees any read past it.
        const Bytes prefix(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
        const TBFSDPParser part(prefix);
        // Each ASSERT_LE keeps the indexes into whole in range before the nested loops compare
        // records, attributes and elements position by position.
        ASSERT_LE(part.Records().Count(), whole.Records().Count());
        std::size_t elements = 0;
        for (std::size_t r = 0; r < part.Records().Count(); ++r) {
            const TBFSDPServiceRecord& got = part.Records()[r];
            const TBFSDPServiceRecord& full = whole.Records()[r];
            EXPECT_EQ(got.Handle, full.Handle);
            ASSERT_LE(got.Attributes.Count(), full.Attributes.Count());
            for (std::size_t a = 0; a < got.Attributes.Count(); ++a) {
                EXPECT_EQ(got.Attributes[a].ID, full.Attributes[a].ID);
                const auto& gotElements = got.Attributes[a].Elements;
                ASSERT_LE(gotElements.Count(), full.Attributes[a].Elements.Count());
                for (std::size_t e = 0; e < gotElements.Count(); ++e) {
                    EXPECT_EQ(gotElements[e].ElementType, full.Attributes[a].Elements[e].ElementType);
                    EXPECT_EQ(gotElements[e].Data, full.Attributes[a].Elements[e].Data);
                    // Size is checked against Data's own length so that a cut element can never
                    // claim more bytes than it holds.
                    EXPECT_EQ(gotElements[e].Size, gotElements[e].Data.size());
                    ++elements;
                }
            }
        }
        // lastElements carries the count from the previous, one-byte-shorter prefix, so this
        // checks that the count never drops as the cut grows.
        EXPECT_GE(elements, lastElements);  // a longer prefix never loses anything
        lastElements = elements;
    }
    EXPECT_EQ(lastElements, 5u);
}

// Each case declares a length larger than the bytes that follow. The parser should keep attribute
// 0x0100 with only the elements that fit completely.
TEST(BFSDPParser, LengthsBeyondTheData) {
    const struct {
        const char* what;
        Bytes attributes;
        std::size_t elements;  // of attribute 0x0100, which is kept
    } kCases[] = {
        // A 4-byte length of 4 GiB over three bytes: no allocation, no element.
        {"huge element", {0x09, 0x01, 0x00, 0x37, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03}, 0},
        {"huge value, complete elements first",
         {0x09, 0x01, 0x00, 0x36, 0xFF, 0xFF, 0x08, 0x01, 0x08, 0x02, 0x25, 0x09, 'a'}, 2},
        {"length field cut", {0x09, 0x01, 0x00, 0x35, 0x02, 0x26, 0x01}, 0},
        {"value header missing", {0x09, 0x01, 0x00}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Unwrapped: a sequence header would have to lie as well.
        const Bytes bytes = Concat({{0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00}, c.attributes});
        const TBFSDPParser parser(bytes);
        // OnlyAttribute also checks for exactly one record and one attribute, so even the case
        // with no value header must keep its attribute, empty.
        const TBFSDPAttribute& attribute = OnlyAttribute(parser);
        EXPECT_EQ(attribute.ID, 0x0100);
        EXPECT_EQ(attribute.Elements.Count(), c.elements);
    }
}

// Each reader takes the leading big-endian bytes it needs and gives 0 when Data is too short.
// Bytes beyond its width are ignored: five bytes give an AsDWord of 0x12345678.
TEST(BFSDPParser, ElementReadersOnShortData) {
    const struct {
        Bytes data;
        std::uint8_t asByte;
        std::uint16_t asWord;
        std::uint32_t asDWord;
    } kCases[] = {
        {{}, 0, 0, 0},
        {{0x12}, 0x12, 0, 0},
        {{0x12, 0x34, 0x56}, 0x12, 0x1234, 0},
        {{0x12, 0x34, 0x56, 0x78, 0x9A}, 0x12, 0x1234, 0x12345678},
    };
    for (const auto& c : kCases) {
        TBFSDPElement element;
        element.Data = c.data;
        // Size is set by hand to match Data, as the parser would set it.
        element.Size = static_cast<std::uint32_t>(c.data.size());
        EXPECT_EQ(element.AsByte(), c.asByte) << c.data.size();
        EXPECT_EQ(element.AsWord(), c.asWord) << c.data.size();
        EXPECT_EQ(element.AsDWord(), c.asDWord) << c.data.size();
    }
}

}  // namespace
}  // namespace tavrin::bluetooth
