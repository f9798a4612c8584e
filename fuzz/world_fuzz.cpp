// links: tavrin_standin_world
// The virtual radio world file: any text parses without a crash, and what
// it yields stays inside the reader's limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "standins/World.h"

using namespace tavrin::standins;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const World world = World::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (world.radios.size() > kMaxWorldRadios || world.devices.size() > kMaxWorldDevices) std::abort();
    for (const WorldRadio& r : world.radios) {
        if (r.name.size() > kMaxWorldNameBytes || r.classOfDevice > 0xFFFFFF) std::abort();
    }
    for (const WorldDevice& d : world.devices) {
        if (d.name.size() > kMaxWorldNameBytes || d.services.size() > kMaxWorldServices) std::abort();
        if (d.pin.size() > 16) std::abort();
        for (const WorldService& s : d.services) {
            if (s.endpoint.size() > kMaxWorldEndpointBytes) std::abort();
        }
    }
    return 0;
}
