#pragma once
// Temporary folders and file contents for the end-to-end tests.
#include <cstdint>
#include <string>

namespace tavrin::e2e {

// A fresh folder under the temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending in "/".
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// `size` bytes of pseudo-random data (every byte value occurs, no pattern a
// wrong offset could hide behind), the same for the same seed.
std::string RandomBytes(std::size_t size, std::uint32_t seed);

// Whole-file helpers; WriteFile creates missing folders and throws on error.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when missing

}  // namespace tavrin::e2e
