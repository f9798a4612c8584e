// links: tavrin_obex
// CheckResponse over any response bytes and any header start: it passes
// exactly the four passing codes, raises "OBEX Error: ($XX) <text>\n\r..."
// for everything else with LastResponseCode set, and never reads past the
// packet (ASan) or loops.
#include "obex/BFOBEXClient.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tavrin::obex;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TBFOBEXClient client;
    if (size < 2) return 0;
    const std::uint16_t headerStart = data[0];
    // Exact-size copy, so ASan sees any read past the packet's end.
    const TBFByteArray packet(data + 1, data + size);
    try {
        client.CheckResponse(packet, headerStart);
        Check(packet[0] == 0x90 || packet[0] == 0xA0 || packet[0] == 0xA1 || packet[0] == 0xA2);
        Check(client.LastResponseCode() == 0);
    } catch (const EBFError& e) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "OBEX Error: ($%02X) ", packet[0]);
        const std::string text = e.what();
        Check(text.rfind(prefix, 0) == 0);
        Check(text.find("\n\r") != std::string::npos);
        Check(client.LastResponseCode() == packet[0]);
    }
    return 0;
}
