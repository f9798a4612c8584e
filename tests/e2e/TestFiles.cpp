/*
 * Makes reproducible test data: a Mersenne Twister seeded with `seed` supplies every byte.
 */
#include "tests/e2e/TestFiles.h"

#include <random>

namespace tavrin::e2e {

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    std::size_t i = 0;
    // Four bytes per draw, low byte first; size 10 takes two full draws, then one draw per tail
    // byte.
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

}  // namespace tavrin::e2e
