#pragma once
// Small helpers shared by the download tests: payloads, local files and
// answers of a scripted server.
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "platform/Text.h"

namespace tavrin::download::testing {

// Bytes of every value, reproducible from the seed.
inline std::string RandomBytes(size_t size, uint32_t seed = 7) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// The file's bytes; "<missing>" when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::string bytes;
    return platform::ReadFileBytes(path, bytes) ? bytes : std::string("<missing>");
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "HTTP/1.1 200 OK" answer with a Content-Length.
inline std::string HttpOk(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace tavrin::download::testing
