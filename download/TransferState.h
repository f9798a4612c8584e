#pragma once
// The state one transfer shares between the engine, the HTTP response reader
// and the FTP dialogue. Field names follow the engine's own.
#include <cstdint>
#include <string>

namespace tavrin::download {

struct TransferState {
    int64_t StartOffset = 0;     // resume offset; sent as Range / REST when > 0
    int64_t Position = 0;        // bytes of the local file in place; -1 after a redirect or HTTP error
    int64_t FileLength = -1;     // expected final size of the local file; -1 unknown
    int32_t ChunkTotal = 0;      // sum of the chunk sizes seen (chunked bodies)
    int32_t ChunkLeft = 0;       // bytes of the current chunk not yet written
    bool Chunked = false;
    bool HeaderReceived = false;
    bool HeaderParsed = false;
    std::string ContentFilename; // last path segment, or Content-Disposition's filename
    std::string LastModified;    // raw Last-Modified value, or "FTP " + MDTM answer
    std::string CurrentURL;      // the address being fetched; a redirect target lands here
};

}  // namespace tavrin::download
