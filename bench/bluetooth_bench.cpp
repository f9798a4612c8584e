// links: tavrin_bluetooth
// Bluetooth stack access at sizes beyond everyday use:
//   1. the SDP parser over 10 MiB of service records shaped like a phone's
//      (record by record, as the lookups hand them over, and as one array),
//      with MB/s and heap allocations per parsed element;
//   2. a discovery of 1,000 devices in a generated world through the
//      Microsoft stand-in, without and with each device's services.
// The stand-in libraries are found through TAVRIN_STACKS (for example
// <build>/bin/stacks); without them the discovery figures are skipped.
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFSDPParser.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

// ---- Allocation counting ----------------------------------------------------

namespace {
// Counts every heap allocation in the process; the benchmark reads it before and after a step and
// divides the difference by the parsed elements.
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// Replaces the global allocator so each allocation goes through the counter; a request of 0 bytes
// is raised to 1 so malloc returns a distinct pointer, and a failed malloc throws as the standard
// operator new does.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the scalar form, so array allocations are counted once each too.
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
// Every replaced delete, sized or not, frees with free because every block above came from malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace tavrin::bluetooth;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Elapsed wall time in milliseconds as a double, so sub-millisecond parses still show.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- Records -------------------------------------------------------------

// One record as a phone answers: handle, class id list, protocol descriptor
// list (L2CAP, RFCOMM channel, OBEX for the OBEX profiles), language base,
// profile descriptor list and a name; every fourth one with a 128-bit class.
Bytes Record(std::uint32_t handle, std::uint16_t uuid16, std::uint8_t channel, const std::string& name) {
    // The body is built first, then wrapped, because the outer length byte is only known once the
    // body is complete.
    Bytes b;
    const auto u8 = [&](unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); };
    const auto u16 = [&](unsigned v) { u8(v >> 8); u8(v & 0xFF); };
    const auto attribute = [&](unsigned id) { u8(0x09); u16(id); };
    attribute(0x0000);
    u8(0x0A); u16(handle >> 16); u16(handle & 0xFFFF);
    attribute(0x0001);
    // Handles start at 0x10000, which is a multiple of 4, so records 0, 4, 8… take the 128-bit
    // branch.
    if (handle % 4 == 0) {
        // The length 17 counts the one type byte plus sixteen bytes of the class; in the other
        // branch 6 counts two three-byte entries.
        u8(0x35); u8(17); u8(0x1C); u16(0x0000); u16(uuid16); u16(0x0000); u16(0x1000);
        u16(0x8000); u16(0x0080); u16(0x5F9B); u16(0x34FB);
    } else {
        u8(0x35); u8(6); u8(0x19); u16(0x1101); u8(0x19); u16(uuid16);
    }
    attribute(0x0004);
    // 17 is the three inner lists with their two-byte headers: (2+3)+(2+5)+(2+3).
    u8(0x35); u8(17);
    u8(0x35); u8(3); u8(0x19); u16(0x0100);
    u8(0x35); u8(5); u8(0x19); u16(0x0003); u8(0x08); u8(channel);
    u8(0x35); u8(3); u8(0x19); u16(0x0008);
    attribute(0x0006);
    u8(0x35); u8(9); u8(0x09); u16(0x656E); u8(0x09); u16(106); u8(0x09); u16(0x0100);
    attribute(0x0009);
    u8(0x35); u8(8); u8(0x35); u8(6); u8(0x19); u16(uuid16); u8(0x09); u16(0x0100);
    attribute(0x0100);
    u8(0x25); u8(static_cast<unsigned>(name.size()));
    b.insert(b.end(), name.begin(), name.end());

    // The outer length is a single byte, so the body must stay under 256 bytes; the largest here
    // is 102 (18 attribute bytes, 5, 19, 19, 11, 10 and 20 for the longest name).
    Bytes record(2 + b.size());
    record[0] = 0x35;
    record[1] = static_cast<std::uint8_t>(b.size());
    std::copy(b.begin(), b.end(), record.begin() + 2);
    return record;
}

// Sums the element counts of every attribute in every record; with no records it returns 0.
std::size_t ElementsOf(const TBFSDPParser& parser) {
    std::size_t n = 0;
    for (const auto& record : parser.Records()) {
        for (const auto& attribute : record.Attributes) n += attribute.Elements.Count();
    }
    return n;
}

void BenchParser() {
    static const std::uint16_t kClasses[] = {0x1105, 0x1106, 0x1101, 0x111F, 0x1112, 0x112F};
    static const char* kNames[] = {"OBEX Object Push", "OBEX File Transfer", "Serial Port", "Handsfree Gateway",
                                   "Headset Gateway", "Phonebook Access"};
    std::vector<Bytes> records;
    std::size_t total = 0;
    // Adds records until at least 10 MiB (10,485,760 bytes), so the last record overshoots by less
    // than one record's size.
    for (std::uint32_t i = 0; total < 10u * 1024 * 1024; ++i) {
        // Class and name share the index modulo 6 so they stay paired; channels cycle through 1 to
        // 30.
        records.push_back(Record(0x10000 + i, kClasses[i % 6], static_cast<std::uint8_t>(1 + i % 30), kNames[i % 6]));
        total += records.back().size();
    }
    Bytes joined;
    // Reserving the total up front keeps the join from reallocating.
    joined.reserve(total);
    for (const auto& r : records) joined.insert(joined.end(), r.begin(), r.end());
    const double mib = static_cast<double>(total) / (1024.0 * 1024.0);

    // Record by record, as each lookup result carries one.
    std::size_t elements = 0;
    // This pass counts the allocations and time of ElementsOf as well as the parse.
    std::size_t allocations = g_allocations.load();
    auto start = Clock::now();
    for (const auto& r : records) {
        const TBFSDPParser parser(r);
        elements += ElementsOf(parser);
    }
    double ms = MsSince(start);
    allocations = g_allocations.load() - allocations;
    // MB/s uses decimal megabytes while the size is printed in MiB; for example, 10,485,760 bytes
    // in 50 ms gives 10.49 / 0.05 ≈ 210 MB/s.
    std::printf("SDP parse, %zu records one by one: %.1f MiB in %.1f ms = %.0f MB/s; %zu elements, %.2f allocations "
                "per element\n",
                records.size(), mib, ms, total / 1e6 / (ms / 1e3), elements,
                static_cast<double>(allocations) / static_cast<double>(elements));

    // All of them in one array.
    allocations = g_allocations.load();
    start = Clock::now();
    const TBFSDPParser parser(joined);
    ms = MsSince(start);
    allocations = g_allocations.load() - allocations;
    // Here the elements are counted after the clock and the allocation count are read, so only the
    // parse is measured.
    elements = ElementsOf(parser);
    std::printf("SDP parse, one array of %zu records: %.1f MiB in %.1f ms = %.0f MB/s; %zu elements, %.2f "
                "allocations per element\n",
                parser.Records().Count(), mib, ms, total / 1e6 / (ms / 1e3), elements,
                static_cast<double>(allocations) / static_cast<double>(elements));
}

// ---- Discovery -------------------------------------------------------------

std::string WorldText(std::size_t devices) {
    std::string text = "[Stacks]\nMicrosoft=ready\n[Radio1]\nStack=Microsoft\nAddress=(00:0A:3A:11:22:33)\nName=PC\n";
    // The last two address bytes are i / 256 and i % 256, so 1,000 devices get distinct addresses,
    // from 00 00 to 03 E7.
    for (std::size_t i = 0; i < devices; ++i) {
        char section[200];
        std::snprintf(section, sizeof section,
                      "[Device%zu]\nAddress=(00:11:22:33:%02zX:%02zX)\nName=Phone %zu\nClassOfDevice=0x5A020C\n"
                      "Service1=0x1101,Serial,3,\nService2=0x1105,OBEX Object Push,9,\n",
                      i + 1, i / 256, i % 256, i);
        text += section;
    }
    return text;
}

void BenchDiscovery() {
    const char* stacks = std::getenv("TAVRIN_STACKS");
    if (stacks == nullptr || *stacks == '\0') {
        std::printf("discovery: skipped (set TAVRIN_STACKS to the stand-in libraries' folder)\n");
        return;
    }
    constexpr std::size_t kDevices = 1000;
    const std::filesystem::path world =
        std::filesystem::temp_directory_path() / ("tavrin-bt-bench-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(world, std::ios::binary) << WorldText(kDevices);
    ::setenv("TAVRIN_BT_WORLD", world.c_str(), 1);

    {
        // These objects live in a nested block so they are destroyed before the world file is
        // removed.
        const TBFLibrarySearch search = TBFLibrarySearch::Default();
        const TBFWinsock winsock(search);
        TBFAPI api(winsock, search);
        if (!api.APIs().Contains(baWinSock)) {
            std::printf("discovery: skipped (the Microsoft stand-in did not load from %s)\n", stacks);
        } else {
            TBFBluetoothDiscovery discovery(api);
            // The same discovery object runs twice, first without services and then with them.
            for (const bool withServices : {false, true}) {
                const auto start = Clock::now();
                const auto devices = discovery.Discovery(nullptr, false, true, withServices);
                const double ms = MsSince(start);
                std::size_t services = 0;
                // A null result counts as 0 devices and 0 services.
                if (devices) {
                    for (const auto& d : *devices) services += d.Services.Count();
                }
                std::printf("discovery of %zu devices %s services (Microsoft stand-in): %.1f ms, %zu services\n",
                            devices ? devices->Count() : 0, withServices ? "with" : "without", ms, services);
            }
        }
    }
    std::filesystem::remove(world);
}

}  // namespace

int main() {
    // The parser figures come first and are always printed; the discovery figures may be skipped,
    // and the exit status is 0 either way.
    BenchParser();
    BenchDiscovery();
    return 0;
}
