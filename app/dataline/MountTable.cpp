#include "app/dataline/MountTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace tavrin::dataline {
namespace {

namespace fs = std::filesystem;

// "\040" -> " ": the kernel escapes space, tab, newline and backslash.
std::string DecodeOctal(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// udev's escapes in /dev/disk/by-label names: "\x20" -> " ".
std::string DecodeHex(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::strtol(std::string(name.substr(i + 2, 2)).c_str(), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

bool Below(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

bool UserMountPoint(std::string_view mountPoint) {
    if (mountPoint == "/") return true;
    for (const char* system : {"/proc", "/sys", "/dev"}) {
        if (Below(mountPoint, system)) return false;
    }
    // udisks mounts removable media below /run/media; the rest of /run is
    // the system's.
    return !Below(mountPoint, "/run") || Below(mountPoint, "/run/media");
}

// Calls `each` for every line of a mount table's text that parses.
template <typename F>
void ForEachMountLine(std::string_view text, F&& each) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        TMountLine m;
        if (ParseMountLine(text.substr(pos, end - pos), m)) each(m);
        pos = end + 1;
    }
}

// A file system in user space that serves media: a card or its image, a
// phone over MTP.
bool FuseMedia(std::string_view fsType) {
    constexpr std::string_view kFuseMedia[] = {"fusefat", "exfat", "vfat", "jmtpfs", "simple-mtpfs", "go-mtpfs", "mtpfs"};
    constexpr std::string_view kFuse = "fuse.";
    if (fsType.substr(0, kFuse.size()) != kFuse) return false;
    return std::find(std::begin(kFuseMedia), std::end(kFuseMedia), fsType.substr(kFuse.size())) != std::end(kFuseMedia);
}

std::string RealDevice(const std::string& device) {
    std::error_code ec;
    const fs::path real = fs::canonical(device, ec);
    return ec ? device : real.string();
}

std::string ReadFirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool SysfsRemovable(const std::string& device) {
    const std::string name = fs::path(RealDevice(device)).filename().string();
    if (name.empty()) return false;
    std::error_code ec;
    const fs::path node = fs::canonical(fs::path("/sys/class/block") / name, ec);
    if (ec) return false;
    // An attached disk image.
    if (fs::exists(node / "loop" / "backing_file", ec)) return true;
    const fs::path disk = fs::exists(node / "partition", ec) ? node.parent_path() : node;
    return ReadFirstLine(disk / "removable") == "1";
}

std::string ByLabel(const std::string& device) {
    std::error_code ec;
    const std::string real = RealDevice(device);
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code one;
        const fs::path target = fs::canonical(it->path(), one);
        if (!one && target.string() == real) return DecodeHex(it->path().filename().string());
    }
    return {};
}

}  // namespace

std::string TDrive::Caption() const {
    if (label.empty()) return root;
    return label + " (" + root + ")";
}

bool ParseMountLine(std::string_view line, TMountLine& out) {
    const std::vector<std::string_view> f = Fields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 6 || dash == f.end() || std::distance(f.begin(), dash) < 6 || std::distance(dash, f.end()) < 3) {
        return false;
    }
    out.root = DecodeOctal(f[3]);
    out.mountPoint = DecodeOctal(f[4]);
    out.fsType = DecodeOctal(*(dash + 1));
    out.source = DecodeOctal(*(dash + 2));
    return true;
}

std::optional<TMountLine> MountHolding(std::string_view text, std::string_view path) {
    std::optional<TMountLine> best;
    ForEachMountLine(text, [&](const TMountLine& m) {
        const bool holds = m.mountPoint == "/" ? !path.empty() && path[0] == '/' : Below(path, m.mountPoint);
        if (holds && (!best || m.mountPoint.size() >= best->mountPoint.size())) best = m;
    });
    return best;
}

TDriveProbe TDriveProbe::System() { return {SysfsRemovable, ByLabel}; }

std::vector<TDrive> DrivesFromMountInfo(std::string_view text, const TDriveProbe& probe) {
    std::vector<TDrive> drives;
    ForEachMountLine(text, [&](const TMountLine& m) {
        if (!UserMountPoint(m.mountPoint)) return;
        TDrive d;
        d.root = m.mountPoint;
        d.device = m.source;
        d.fsType = m.fsType;
        if (m.fsType == "tmpfs" || m.fsType == "ramfs") {
            d.kind = DriveKind::Ram;
        } else if (m.source.rfind("/dev/", 0) == 0) {
            // A bind mount of a folder of a drive is not a drive of its own.
            if (m.root != "/") return;
            d.kind = probe.removable && probe.removable(m.source) ? DriveKind::Removable : DriveKind::Fixed;
            if (probe.label) d.label = probe.label(m.source);
        } else if (FuseMedia(m.fsType)) {
            d.kind = DriveKind::Removable;
        } else if (m.mountPoint == "/") {
            d.kind = DriveKind::Fixed;  // a container's root (overlay)
        } else {
            return;  // the kernel's own file systems
        }
        // Mounted over: the last mount is the one that shows.
        std::erase_if(drives, [&d](const TDrive& old) { return old.root == d.root; });
        drives.push_back(std::move(d));
    });
    return drives;
}

std::string ReadMountInfo() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<TDrive> CurrentDrives(const TDriveProbe& probe) { return DrivesFromMountInfo(ReadMountInfo(), probe); }

const TDrive* FirstRemovable(const std::vector<TDrive>& drives) {
    for (const TDrive& d : drives) {
        if (d.kind == DriveKind::Removable) return &d;
    }
    return nullptr;
}

const TDrive* DriveOf(const std::vector<TDrive>& drives, std::string_view path) {
    const TDrive* best = nullptr;
    for (const TDrive& d : drives) {
        const bool holds = d.root == "/" ? !path.empty() && path[0] == '/' : Below(path, d.root);
        if (holds && (best == nullptr || d.root.size() > best->root.size())) best = &d;
    }
    return best;
}

}  // namespace tavrin::dataline
