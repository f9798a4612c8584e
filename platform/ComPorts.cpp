// The table of serial-port names.
#include "platform/ComPorts.h"

#include "platform/Text.h"

namespace tavrin::platform {

// The parse goes in three steps: strip an optional device-namespace prefix, strip one trailing
// ':', then read the text after "com". For example, "\\.\com12:" becomes "com12:", then "com12",
// and returns 12.
std::optional<int> ComPortTable::PortNumber(std::string_view name) {
    // Device-namespace prefixes: "\\.\" and "\\?\" (either slash).
    auto isSlash = [](char c) { return c == '\\' || c == '/'; };
    if (name.size() >= 4 && isSlash(name[0]) && isSlash(name[1]) && (name[2] == '.' || name[2] == '?') &&
        isSlash(name[3])) {
        name.remove_prefix(4);
    }
    if (name.ends_with(':')) name.remove_suffix(1);
    // Requiring four characters leaves at least one digit after "com", so digits.front() below is
    // never read from an empty view.
    if (name.size() < 4 || !EqualsNoCase(name.substr(0, 3), "com")) return std::nullopt;
    const std::string_view digits = name.substr(3);
    // Allowing at most four digits with no leading zero keeps the result within 1 to 9999 and
    // keeps the int from overflowing. "COM0", "COM01" and "COM12345" all return nullopt.
    if (digits.size() > 4 || digits.front() == '0') return std::nullopt;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string ComPortTable::CanonicalName(std::string_view name) {
    const auto number = PortNumber(name);
    // Every accepted spelling maps to the upper-case form, so "\\?\com7:" gives "COM7".
    return number ? "COM" + std::to_string(*number) : std::string();
}

bool ComPortTable::Register(std::string_view name, std::string devicePath) {
    const auto number = PortNumber(name);
    if (!number || devicePath.empty()) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    // Keys are port numbers, not spellings, so "com3" and "\\.\COM3" share one entry and the later
    // Register replaces the earlier path.
    ports_[*number] = std::move(devicePath);
    return true;
}

bool ComPortTable::Unregister(std::string_view name) {
    const auto number = PortNumber(name);
    if (!number) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    return ports_.erase(*number) > 0;
}

std::optional<std::string> ComPortTable::Resolve(std::string_view name) const {
    const auto number = PortNumber(name);
    if (!number) return std::nullopt;
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = ports_.find(*number);
    if (it == ports_.end()) return std::nullopt;
    // The path is copied out while the lock is held, so a concurrent Unregister cannot free it
    // mid-copy.
    return it->second;
}

std::vector<std::pair<std::string, std::string>> ComPortTable::List() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::pair<std::string, std::string>> list;
    list.reserve(ports_.size());
    // std::map orders by int, so COM2 is listed before COM10.
    for (const auto& [number, path] : ports_) list.emplace_back("COM" + std::to_string(number), path);
    return list;
}

ComPortTable& ProcessComPorts() {
    // A function-local static is built once, on the first call, even when several threads make
    // that call at the same time.
    static ComPortTable table;
    return table;
}

}  // namespace tavrin::platform

extern "C" int tavrin_register_com_port(const char* name, const char* path) {
    // A null argument returns 0. Otherwise the C strings become a string_view and a std::string
    // for Register.
    if (name == nullptr || path == nullptr) return 0;
    return tavrin::platform::ProcessComPorts().Register(name, path) ? 1 : 0;
}

extern "C" int tavrin_unregister_com_port(const char* name) {
    if (name == nullptr) return 0;
    return tavrin::platform::ProcessComPorts().Unregister(name) ? 1 : 0;
}
