// Reading the virtual radio world file.
#include "standins/World.h"

#include "standins/OwnedFd.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::standins {
namespace {

// The unsigned char casts keep isspace defined for bytes above 127. Trimming also removes a
// trailing '\r' from lines that end in CRLF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Drops an inline comment: a ';' at the start or after white space.
std::string_view StripComment(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        // "5 ;note" becomes "5 " (the caller trims it), while "a;b" is kept whole because its ';'
        // follows no white space.
        if (value[i] == ';' && (i == 0 || std::isspace(static_cast<unsigned char>(value[i - 1])))) {
            return value.substr(0, i);
        }
    }
    return value;
}

std::string Bounded(std::string_view text, std::size_t limit) {
    // Keeps at most limit bytes; shorter text is copied whole.
    return std::string(text.substr(0, std::min(text.size(), limit)));
}

// Decimal, or hexadecimal with 0x; nullopt for anything else or overflow.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    text = Trim(text);
    int base = 10;
    // The prefix is taken only when at least one character follows it. So "0x" alone is read in
    // base 10: from_chars stops after the "0", and the end check gives nullopt.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Only whitespace-only or empty input reaches here empty.
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Trailing characters, a sign, or a value above 4294967295 all give nullopt.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<StackState> ParseState(std::string_view text) {
    // The text is not trimmed here; Parse has already trimmed the values. An unknown word gives
    // nullopt, and ReadStacks then keeps the earlier state.
    if (EqualsNoCase(text, "ready")) return StackState::Ready;
    if (EqualsNoCase(text, "installed")) return StackState::Installed;
    if (EqualsNoCase(text, "broken")) return StackState::Broken;
    if (EqualsNoCase(text, "absent")) return StackState::Absent;
    return std::nullopt;
}

bool ParseFlag(std::string_view text) {
    // Any other value, including "0" or an empty one, reads as false.
    return text == "1" || EqualsNoCase(text, "yes") || EqualsNoCase(text, "true") || EqualsNoCase(text, "present");
}

// "Radio12" with prefix "Radio" -> 12; nullopt for other names.
std::optional<std::uint32_t> SectionNumber(std::string_view section, std::string_view prefix) {
    // The name must be longer than the prefix, so "radio" alone has no number.
    if (section.size() <= prefix.size() || !EqualsNoCase(section.substr(0, prefix.size()), prefix)) return std::nullopt;
    const std::string_view digits = section.substr(prefix.size());
    // Digits only: "radio0x1" and "radio 1" are refused, while "radio007" gives 7.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return ParseNumber(digits);
}

// "0x1105,OBEX Object Push,9,tcp:127.0.0.1:6500"
std::optional<WorldService> ParseService(std::string_view text) {
    std::array<std::string_view, 4> parts{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        parts[i] = Trim(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    parts[3] = Trim(text);
    const auto uuid = ParseNumber(parts[0]);
    const auto channel = ParseNumber(parts[2]);
    // The UUID must fit in 16 bits and the channel must be 1..30. The name and endpoint may be
    // empty.
    if (!uuid || *uuid > 0xFFFF || !channel || *channel < 1 || *channel > 30) return std::nullopt;
    WorldService service;
    service.uuid16 = static_cast<std::uint16_t>(*uuid);
    service.name = Bounded(parts[1], kMaxWorldNameBytes);
    service.channel = static_cast<int>(*channel);
    service.endpoint = Bounded(parts[3], kMaxWorldEndpointBytes);
    return service;
}

using Section = std::map<std::string, std::string, std::less<>>;  // key (lower case) -> value

std::string Lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Parse stores keys in lower case, so the key asked for is lowered too. The pointer stays valid as
// long as the section does.
const std::string* Find(const Section& section, std::string_view key) {
    const auto it = section.find(Lower(key));
    return it == section.end() ? nullptr : &it->second;
}

// "COM3 COM4" -> {3, 4}; words that are no port name are skipped. At most
// 256 ports, numbers 1..255 (the Toshiba stack's range).
std::vector<int> PortList(const std::string* text) {
    std::vector<int> ports;
    if (text == nullptr) return ports;
    std::string_view rest = *text;
    // The cap is checked before each word, and only accepted ports count toward it. Duplicates are
    // kept.
    while (!rest.empty() && ports.size() < 256) {
        const std::size_t space = rest.find_first_of(" \t,");
        const std::string_view word = Trim(rest.substr(0, space));
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        // Separators in a row give empty words, which the length check drops.
        if (word.size() < 4 || !EqualsNoCase(word.substr(0, 3), "COM")) continue;
        const auto number = ParseNumber(word.substr(3));
        // The word[3] check also refuses "COM09" and "COM0x5", so "COM3, com12 COM09 COM256" gives
        // {3, 12}.
        if (number && *number >= 1 && *number <= 255 && word[3] != '0') ports.push_back(static_cast<int>(*number));
    }
    return ports;
}

void ReadStacks(const Section& section, World& world) {
    static constexpr std::array<std::string_view, kWorldStackCount> kNames{"BlueSoleil", "Widcomm", "Toshiba",
                                                                          "Microsoft"};
    // kNames[i] sets world.stacks[i], so the order of the names decides which entry each key
    // fills.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (const auto* value = Find(section, kNames[i])) {
            if (const auto state = ParseState(*value)) world.stacks[i] = *state;
        }
    }
    // A missing key keeps the default; a present key with an unknown word makes the flag false.
    if (const auto* value = Find(section, "ActiveSync")) world.activeSync = ParseFlag(*value);
    if (const auto* value = Find(section, "IrDA")) world.irda = ParseFlag(*value);
    if (const auto* value = Find(section, "InquiryFails")) world.inquiryFails = ParseFlag(*value);
    // Both lists are always replaced, and become empty when the key is missing.
    world.toshibaPorts = PortList(Find(section, "ToshibaPorts"));
    world.toshibaRefusedPorts = PortList(Find(section, "ToshibaRefusedPorts"));
    if (const auto* value = Find(section, "Winsock")) {
        // Only the exact texts "2.2" and "1.1" count; any other value keeps the default.
        if (*value == "2.2") world.winsock = WinsockLevel::V22;
        else if (*value == "1.1") world.winsock = WinsockLevel::V11;
        else if (EqualsNoCase(*value, "absent")) world.winsock = WinsockLevel::Absent;
    }
}

std::optional<WorldRadio> ReadRadio(const Section& section) {
    WorldRadio radio;
    const auto* stack = Find(section, "Stack");
    const auto* address = Find(section, "Address");
    // A radio needs both Stack and Address; without them the section is skipped and uses no slot.
    if (stack == nullptr || address == nullptr) return std::nullopt;
    const auto parsedStack = ParseWorldStack(*stack);
    const auto parsedAddress = ParseWorldAddress(*address);
    if (!parsedStack || !parsedAddress) return std::nullopt;
    radio.stack = *parsedStack;
    radio.address = *parsedAddress;
    if (const auto* name = Find(section, "Name")) radio.name = Bounded(*name, kMaxWorldNameBytes);
    // An unreadable value becomes 0, and the mask keeps 24 bits, so 0x1FFFFFF becomes 0xFFFFFF.
    if (const auto* cod = Find(section, "ClassOfDevice")) radio.classOfDevice = ParseNumber(*cod).value_or(0) & 0xFFFFFF;
    // The cast keeps the low 16 bits, so 0x12345 becomes 0x2345.
    if (const auto* m = Find(section, "Manufacturer")) radio.manufacturer = static_cast<std::uint16_t>(ParseNumber(*m).value_or(0));
    if (const auto* v = Find(section, "SubVersion")) radio.subVersion = static_cast<std::uint16_t>(ParseNumber(*v).value_or(0));
    if (const auto* e = Find(section, "PushEndpoint")) radio.pushEndpoint = Bounded(*e, kMaxWorldEndpointBytes);
    return radio;
}

std::optional<WorldDevice> ReadDevice(const Section& section) {
    WorldDevice device;
    const auto* address = Find(section, "Address");
    if (address == nullptr) return std::nullopt;
    const auto parsedAddress = ParseWorldAddress(*address);
    if (!parsedAddress) return std::nullopt;
    device.address = *parsedAddress;
    if (const auto* name = Find(section, "Name")) device.name = Bounded(*name, kMaxWorldNameBytes);
    if (const auto* cod = Find(section, "ClassOfDevice")) device.classOfDevice = ParseNumber(*cod).value_or(0) & 0xFFFFFF;
    // A non-blank Stacks value replaces the default mask with exactly the stacks it names.
    // "Widcomm, Microsoft" sets those two bits, and "Stacks = foo" leaves no stack at all.
    if (const auto* stacks = Find(section, "Stacks"); stacks != nullptr && !Trim(*stacks).empty()) {
        device.stackMask = 0;
        std::string_view rest = *stacks;
        while (!rest.empty()) {
            const std::size_t space = rest.find_first_of(" \t,");
            const std::string_view word = rest.substr(0, space);
            // Unknown words and the empty words between separators in a row are skipped.
            if (const auto stack = ParseWorldStack(word)) device.stackMask |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(*stack));
            rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        }
    }
    if (const auto* paired = Find(section, "Paired")) device.paired = ParseFlag(*paired);
    if (const auto* fails = Find(section, "ConnectFails")) device.connectFails = ParseFlag(*fails);
    if (const auto* pin = Find(section, "PIN")) device.pin = Bounded(*pin, 16);  // a Bluetooth PIN has at most 16 bytes
    std::map<std::uint32_t, WorldService> services;
    // Services are ordered by their number, not by file order. "service01" and "service1" both
    // give 1; the map holds "service01" first, so emplace keeps that one.
    for (const auto& [key, value] : section) {
        const auto number = SectionNumber(key, "service");
        if (!number) continue;
        if (auto service = ParseService(value)) services.emplace(*number, std::move(*service));
    }
    // When the cap is reached, the lowest-numbered services are the ones kept.
    for (auto& [number, service] : services) {
        if (device.services.size() == kMaxWorldServices) break;
        device.services.push_back(std::move(service));
    }
    return device;
}

std::string ProgramFolder() {
    // TAVRIN_HOME, when set and non-empty, overrides everything; a trailing '/' is added if
    // missing.
    if (const char* home = std::getenv("TAVRIN_HOME"); home != nullptr && *home != '\0') {
        std::string folder = home;
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so the length n is used instead.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string exe(buffer, static_cast<std::size_t>(n));
    std::string folder = exe.substr(0, exe.rfind('/') + 1);
    // The folder keeps its trailing '/', since rfind('/') + 1 includes it.
    if (::access(folder.c_str(), W_OK) == 0) return folder;
    // An installed program (bin/ not writable) keeps its data in the user's
    // data folder, as the program does.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        folder = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    } else {
        // With no usable folder the result is empty, and FilePath then reports that there is no
        // world file.
        return {};
    }
    if (folder.back() != '/') folder += '/';
    return folder + "tavrin/";
}

// The file's text; nullopt when it cannot be read, is no regular file or is
// larger than kMaxWorldFileBytes. The open does not wait, so a FIFO in the
// file's place (which would wait for a writer) is seen and refused.
std::optional<std::string> ReadText(const std::string& path) {
    const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat info {};
    // Directories, FIFOs and devices are refused here, after the open that did not wait.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // The size is checked after each chunk, so at most one buffer beyond the limit is read
        // before the file is refused.
        if (text.size() > kMaxWorldFileBytes) return std::nullopt;
    }
}

}  // namespace

std::optional<WorldStack> ParseWorldStack(std::string_view text) {
    // Trimmed and matched without regard to case, so " widcomm " is accepted.
    text = Trim(text);
    if (EqualsNoCase(text, "BlueSoleil")) return WorldStack::BlueSoleil;
    if (EqualsNoCase(text, "Widcomm")) return WorldStack::Widcomm;
    if (EqualsNoCase(text, "Toshiba")) return WorldStack::Toshiba;
    if (EqualsNoCase(text, "Microsoft")) return WorldStack::Microsoft;
    return std::nullopt;
}

std::optional<WorldAddress> ParseWorldAddress(std::string_view text) {
    text = Trim(text);
    // The form is "(XX:XX:XX:XX:XX:XX)": 2 brackets, 12 hex digits and 5 colons make 19
    // characters.
    if (text.size() != 19 || text.front() != '(' || text.back() != ')') return std::nullopt;
    WorldAddress address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Byte i starts at 1 + 3i, and the colon before it sits at 3i. For i = 2 the digits are at
        // 7 and 8, with the colon at 6.
        const std::size_t at = 1 + i * 3;
        if (i > 0 && text[at - 1] != ':') return std::nullopt;
        const char hi = text[at];
        const char lo = text[at + 1];
        if (!std::isxdigit(static_cast<unsigned char>(hi)) || !std::isxdigit(static_cast<unsigned char>(lo))) return std::nullopt;
        std::uint8_t byte = 0;
        // Both characters were checked as hex digits, so from_chars always reads both. The first
        // pair in the text fills address[0].
        std::from_chars(&text[at], &text[at] + 2, byte, 16);
        address[i] = byte;
    }
    return address;
}

// Radios are stored in section-number order, so this is the lowest-numbered radio of that stack,
// or nullptr when there is none.
const WorldRadio* World::FirstRadio(WorldStack stack) const {
    for (const auto& radio : radios) {
        if (radio.stack == stack) return &radio;
    }
    return nullptr;
}

World World::Parse(std::string_view text) {
    // Collect the sections first: the same section may appear twice, and
    // numbered sections are taken in number order, not file order.
    std::map<std::string, Section, std::less<>> sections;  // name (lower case) -> keys
    Section* current = nullptr;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = Trim(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Whole-line comments start with ';' or '#'. Inside a value only ';' is cut, by
        // StripComment.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A '[' line without ']' clears the current section, so its keys are dropped until the
            // next valid header. Text after ']' is ignored, and a section named again is merged
            // into the first.
            current = close == std::string_view::npos ? nullptr : &sections[Lower(Trim(line.substr(1, close - 1)))];
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines before any section, and lines without '=', are skipped.
        if (current == nullptr || equals == std::string_view::npos) continue;
        const std::string key = Lower(Trim(line.substr(0, equals)));
        if (key.empty()) continue;
        // A key given twice keeps the later value.
        current->insert_or_assign(key, std::string(Trim(StripComment(line.substr(equals + 1)))));
    }

    World world;
    std::map<std::uint32_t, const Section*> radios;
    std::map<std::uint32_t, const Section*> devices;
    // "stacks" is read once, because repeated headers were merged. A name like "radio1" goes to
    // the numbered maps, where "radio2" comes before "radio10".
    for (const auto& [name, section] : sections) {
        if (name == "stacks") ReadStacks(section, world);
        else if (const auto n = SectionNumber(name, "radio")) radios.emplace(*n, &section);
        else if (const auto d = SectionNumber(name, "device")) devices.emplace(*d, &section);
    }
    for (const auto& [number, section] : radios) {
        // The cap is checked before each read, and an invalid section takes no slot. For two names
        // with the same number, such as "radio01" and "radio1", emplace keeps the first in name
        // order.
        if (world.radios.size() == kMaxWorldRadios) break;
        if (auto radio = ReadRadio(*section)) world.radios.push_back(std::move(*radio));
    }
    for (const auto& [number, section] : devices) {
        if (world.devices.size() == kMaxWorldDevices) break;
        if (auto device = ReadDevice(*section)) world.devices.push_back(std::move(*device));
    }
    return world;
}

std::optional<World> World::ReadFile(const std::string& path) {
    auto text = ReadText(path);
    if (!text) return std::nullopt;
    // Any text that could be read parses; content the parser does not know just gives an empty
    // World.
    return Parse(*text);
}

std::string World::FilePath() {
    // The named path is used as given; ReadText later refuses it if it is missing or not a regular
    // file.
    if (const char* named = std::getenv("TAVRIN_BT_WORLD"); named != nullptr && *named != '\0') return named;
    const std::string folder = ProgramFolder();
    if (folder.empty()) return {};
    const std::string path = folder + "ParaFile/BtWorld.ini";
    struct stat info {};
    // The default path counts only when it is an existing regular file; otherwise the result is
    // empty.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string{};
}

std::shared_ptr<const World> World::Shared() {
    // The stacks ask for the world on nearly every call (a discovery of n
    // devices asks n times), so the parsed world is kept while the file's
    // text stays the same. The text itself is read every time: comparing it
    // is cheap, and a file rewritten within one timestamp tick is still seen.
    static std::mutex lock;
    static std::string cachedPath;
    static std::string cachedText;
    static std::shared_ptr<const World> cached;
    // The file is read before the lock is taken, so a slow read does not hold up other callers;
    // only the comparison runs under the lock.
    const std::string path = FilePath();
    std::optional<std::string> text;
    if (!path.empty()) text = ReadText(path);
    std::lock_guard guard(lock);
    // A missing or unreadable file drops the cache, and each such call returns a new default
    // World.
    if (!text) {
        cached.reset();
        cachedPath.clear();
        cachedText.clear();
        return std::make_shared<const World>();
    }
    // With the same path and text, the same pointer is returned. After a change, callers still
    // holding the old pointer keep the old World alive.
    if (cached == nullptr || path != cachedPath || *text != cachedText) {
        cached = std::make_shared<const World>(Parse(*text));
        cachedPath = path;
        cachedText = std::move(*text);
    }
    return cached;
}

World World::Current() {
    // Returns a copy, so the caller's World does not change if the file is read again later.
    return *Shared();
}

}  // namespace tavrin::standins
