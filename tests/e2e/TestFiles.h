#pragma once
// File contents for the end-to-end tests, and the shared scratch folder and
// whole-file helpers under the names the tests use.
#include <cstdint>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace tavrin::e2e {

using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

// `size` bytes of pseudo-random data (every byte value occurs, no pattern a
// wrong offset could hide behind), the same for the same seed.
std::string RandomBytes(std::size_t size, std::uint32_t seed);

}  // namespace tavrin::e2e
