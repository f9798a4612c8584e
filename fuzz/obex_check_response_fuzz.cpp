// links: tavrin_obex
// CheckResponse and CheckFinalResponse over any response bytes and any header
// start: they pass exactly their passing codes (the four, or the three
// success codes for the final answer), raise "OBEX Error: ($XX) <text>\n\r..."
// for everything else with LastResponseCode set, and never read past the
// packet (ASan) or loop.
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

void CheckRefusal(const TBFOBEXClient& client, const TBFByteArray& packet, const EBFError& e) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "OBEX Error: ($%02X) ", packet[0]);
    const std::string text = e.what();
    Check(text.rfind(prefix, 0) == 0);
    Check(text.find("\n\r") != std::string::npos);
    Check(client.LastResponseCode() == packet[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TBFOBEXClient client;
    if (size < 2) return 0;
    const std::uint16_t headerStart = data[0];
    // Exact-size copy, so ASan sees any read past the packet's end.
    const TBFByteArray packet(data + 1, data + size);
    const bool success = packet[0] == 0xA0 || packet[0] == 0xA1 || packet[0] == 0xA2;
    try {
        client.CheckResponse(packet, headerStart);
        Check(success || packet[0] == 0x90);
        Check(client.LastResponseCode() == 0);
    } catch (const EBFError& e) {
        CheckRefusal(client, packet, e);
    }
    try {
        client.CheckFinalResponse(packet, headerStart);
        Check(success);
        Check(client.LastResponseCode() == 0);
    } catch (const EBFError& e) {
        CheckRefusal(client, packet, e);
    }
    return 0;
}
