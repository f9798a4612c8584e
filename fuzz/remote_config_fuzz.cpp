// links: tavrin_remote
// The remote configuration: any bytes a server may send. Reading the lines
// never fails and keeps every line within its bound; the split of each line
// gives parts that are pieces of the line; an advertising file's local name
// is a plain name (no "/", no "..", no control character).
#include "remote/AdLines.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tavrin::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto lines = ConfigLines(bytes);
    (void)UpdateOffered(lines);
    (void)UpdateCheckReadable(lines);
    for (const std::string& line : lines) {
        if (line.size() > kMaxLineLength) std::abort();
        if (line.find('\0') != std::string::npos) std::abort();
        const TAdLine ad = SplitAdLine(line);
        if (line.find(ad.part1) == std::string::npos || line.find(ad.part2) == std::string::npos) std::abort();
        (void)BannerLinkOf(ad.part1);
        for (const std::string* part : {&ad.part1, &ad.part2}) {
            const std::string name = AdFileName(*part);
            if (name.empty()) continue;
            if (name == "." || name == ".." || name.find('/') != std::string::npos) std::abort();
            for (const char c : name) {
                if (static_cast<unsigned char>(c) < 0x20) std::abort();
            }
        }
    }
    return 0;
}
