// links: tavrin_obex
// Reading OBEX packets from any byte stream, cut into any slices: the
// assembler ReadPacket runs on never takes more than the packet misses,
// completes a packet exactly at its length field, refuses lengths below 3,
// and the header walk over whatever it completes stays inside the packet.
#include "obex/OBEXPacket.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

using namespace tavrin::obex;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the slice sizes the "link" delivers.
    const std::size_t slice = 1 + data[0] % 17;
    std::span<const std::uint8_t> stream(data + 1, size - 1);

    std::size_t at = 0;
    while (at < stream.size()) {
        TOBEXPacketAssembler assembler;
        while (assembler.Status() == TOBEXPacketAssembler::State::Collecting && at < stream.size()) {
            const std::size_t missing = assembler.Missing();
            Check(missing > 0);
            // Like ReadPacket: never ask for more than is missing.
            const std::size_t n = std::min<std::size_t>({slice, missing, stream.size() - at});
            const std::size_t taken = assembler.Feed(stream.subspan(at, n));
            Check(taken == n);
            at += taken;
        }
        const auto& packet = assembler.Packet();
        switch (assembler.Status()) {
            case TOBEXPacketAssembler::State::Complete: {
                Check(packet.size() >= kPacketHeaderSize);
                Check(packet.size() == ReadUInt16(packet.data() + 1));
                const std::string text = ResponseErrorText(packet, kHeaderStart);
                Check(text.rfind("OBEX Error: ($", 0) == 0);
                // The description is cut from the packet: UTF-8 of at most
                // three bytes per UTF-16 byte pair it came from.
                Check(ResponseDescription(packet, kHeaderStart).size() <= packet.size() * 2);
                ResponseDescription(packet, kConnectHeaderStart);
                break;
            }
            case TOBEXPacketAssembler::State::BadLength:
                Check(packet.size() == kPacketHeaderSize);
                Check(ReadUInt16(packet.data() + 1) < kPacketHeaderSize);
                return 0;  // the stream cannot be followed further
            case TOBEXPacketAssembler::State::Collecting:
                Check(at == stream.size());
                Check(assembler.Missing() > 0);
                break;
        }
    }
    return 0;
}
