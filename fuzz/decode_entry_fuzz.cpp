// links: tavrin_model tavrin_site
// Entry lines from list files, downloads and page commands: decoding any
// bytes must not crash, and a line that decodes must survive re-encoding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/model/DeviceLine.h"
#include "app/model/FileInfo.h"
#include "site/FileKinds.h"

using namespace tavrin::model;
using namespace tavrin::site;

namespace {

// The fourteen fields a line stores (ProgressText is never read back).
bool SameStoredFields(TFileInfo a, TFileInfo b) {
    a.ProgressText.clear();
    b.ProgressText.clear();
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    DeviceItem item;
    DeviceItemOfLine(line, line.substr(0, 40), item);
    IsPhoneFileSuffix(line);

    TFileInfo entry;
    const bool decodes = EntryLineDecodes(line);
    try {
        DecodeEntry(line, entry);
    } catch (const EDecodeError&) {
        if (decodes) std::abort();
        return 0;
    }
    if (!decodes) std::abort();
    RowStateLabel(entry.State, entry.ProgressText);
    PropertiesStateLabel(entry.State);
    if (line.find_first_of("\r\n") != std::string_view::npos) return 0;

    const std::string encoded = EncodeEntry(entry);
    std::size_t tabs = 0;
    for (char c : encoded) tabs += c == '\t';
    if (tabs != 14 || encoded.find_first_of("\r\n") != std::string::npos) std::abort();

    TFileInfo again;
    try {
        DecodeEntry(encoded, again);
    } catch (const EDecodeError&) {
        std::abort();  // our own encoding must always decode
    }
    if (!SameStoredFields(entry, again)) std::abort();
    if (EncodeEntry(again) != encoded) std::abort();
    return 0;
}
