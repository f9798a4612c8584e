#include "tests/e2e/TestFiles.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tavrin::e2e {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const std::uint32_t v = gen();
        bytes[i] = static_cast<char>(v);
        bytes[i + 1] = static_cast<char>(v >> 8);
        bytes[i + 2] = static_cast<char>(v >> 16);
        bytes[i + 3] = static_cast<char>(v >> 24);
    }
    for (; i < size; ++i) bytes[i] = static_cast<char>(gen());
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tavrin::e2e
