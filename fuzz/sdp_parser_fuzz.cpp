// links: tavrin_bluetooth
// SDP record parsing of any bytes: nothing is read past the end (ASan), every
// element holds exactly Size bytes of data, the elements together hold no
// more bytes than the input, and a prefix of the input parses to a prefix of
// the whole result (a cut only loses what lies behind it).
#include "bluetooth/BFSDPParser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace tavrin::bluetooth;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::size_t CheckElements(const TBFSDPParser& parser) {
    std::size_t dataBytes = 0;
    for (const TBFSDPServiceRecord& record : parser.Records()) {
        for (const TBFSDPAttribute& attribute : record.Attributes) {
            Check(record.AttributeByID(attribute.ID) != nullptr);
            for (const TBFSDPElement& element : attribute.Elements) {
                Check(element.Data.size() == element.Size);
                Check(element.ElementType < 32);
                Check(element.Size >= 4 || element.AsDWord() == 0);
                Check(element.Size >= 2 || element.AsWord() == 0);
                dataBytes += element.Data.size();
            }
        }
    }
    return dataBytes;
}

bool SameElement(const TBFSDPElement& a, const TBFSDPElement& b) {
    return a.ElementType == b.ElementType && a.Data == b.Data;
}

void CheckPrefixOf(const TBFSDPParser& part, const TBFSDPParser& whole) {
    Check(part.Records().Count() <= whole.Records().Count());
    for (std::size_t r = 0; r < part.Records().Count(); ++r) {
        const TBFSDPServiceRecord& got = part.Records()[r];
        const TBFSDPServiceRecord& full = whole.Records()[r];
        Check(got.Handle == full.Handle);
        Check(got.Attributes.Count() <= full.Attributes.Count());
        for (std::size_t a = 0; a < got.Attributes.Count(); ++a) {
            Check(got.Attributes[a].ID == full.Attributes[a].ID);
            const auto& elements = got.Attributes[a].Elements;
            Check(elements.Count() <= full.Attributes[a].Elements.Count());
            for (std::size_t e = 0; e < elements.Count(); ++e) {
                Check(SameElement(elements[e], full.Attributes[a].Elements[e]));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so the sanitizer sees a read one byte past the end.
    const std::vector<std::uint8_t> input(data, data + size);
    const TBFSDPParser whole(input);
    Check(CheckElements(whole) <= size);

    const std::size_t cut = size == 0 ? 0 : size * input[0] / 256;
    const std::vector<std::uint8_t> prefix(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
    const TBFSDPParser part(prefix);
    CheckElements(part);
    CheckPrefixOf(part, whole);
    return 0;
}
