/*
 * Helpers that turn a download's address or given name into a file name and choose its folder.
 * SettleTaskFileName finds a phone extension, replaces control characters, trims blanks, falls
 * back to a time name, and cuts long names at a byte limit. NumberedName and DownloadSizeText only
 * format text. SettleFolder is the one helper that touches the filesystem: it checks the folder
 * and creates it when missing.
 */
#include "app/tasks/DownloadNames.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Text.h"
#include "site/FileKinds.h"

namespace tavrin::tasks {

namespace {

// A limit in bytes, not characters; longer names are cut by CutUtf8 and keep a short extension.
constexpr std::size_t kMaxNameBytes = 200;

bool OnlyDotsAndBlanks(std::string_view name) {
    // Also true for an empty name.
    return name.find_first_not_of(". ") == std::string_view::npos;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace

std::string FileNameFromUrl(std::string_view url) {
    const auto slash = url.rfind('/');
    // A trailing "/" gives an empty name.
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

bool HasNoForbiddenCharacter(std::string_view name) {
    return name.find_first_of("?/\\:*\"<>|") == std::string_view::npos;
}

std::string GivenOrUrlName(std::string_view given, std::string_view url) {
    if (!given.empty() && HasNoForbiddenCharacter(given)) return std::string(given);
    return FileNameFromUrl(url);
}

std::string TimeName(const std::tm& now) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

std::string SettleTaskFileName(std::string_view given, const std::tm& now) {
    std::string name(given);
    std::string extension;
    if (name.size() >= 4) {
        // start is unsigned, so the explicit break at 0 ends the loop before it would wrap around.
        for (std::size_t start = name.size() - 4;; --start) {
            const std::string_view window = std::string_view(name).substr(start, 4);
            if (site::IsPhoneFileSuffix(window)) {
                extension = std::string(window);
                // Example: "a.mp3?id=5" is tried from "id=5" backwards until ".mp3" matches at
                // start 1, leaving "a.mp3" and extension ".mp3".
                name.resize(start + 4);
                break;
            }
            if (start == 0) break;
        }
    }
    // Control characters (a TAB would split the entry's line) are no part
    // of a file name.
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    name = std::string(platform::Trim(name, " "));
    if (!name.empty() && HasNoForbiddenCharacter(name) && !OnlyDotsAndBlanks(name)) {
        // A name cut after a matched extension already holds its "." and is kept as it is.
        if (name.find('.') == std::string::npos) name += extension;
    } else {
        // Example: an empty name at 09:05:07 with extension ".mp3" becomes "09-05-07.mp3".
        name = TimeName(now) + extension;
    }
    if (name.size() > kMaxNameBytes) {
        const auto dot = name.rfind('.');
        // Only an extension of at most 16 bytes, dot included, is kept; a longer tail is cut along
        // with the rest.
        const std::string tail = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
        name = CutUtf8(name, kMaxNameBytes - tail.size()) + tail;
    }
    return name;
}

std::string NumberedName(std::string_view name, int n) {
    auto dot = name.rfind('.');
    // A name whose only dot is first, or with no dot, gets the number at its end: ".profile"
    // becomes ".profile(1)".
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    return std::string(name.substr(0, dot)) + "(" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

std::string DownloadSizeText(long long length) {
    long long unit = length <= 1000000 ? 1000 : 1000000;
    const char* suffix = length <= 1000000 ? "K" : "M";
    const long long whole = length / unit;
    // Example: 1234567 gives unit 1000000, whole 1 and tenth 234567*10/1000000 = 2, so "1.2M";
    // exactly 1000000 gives "1000K".
    const long long tenth = (length % unit) * 10 / unit;
    std::string text = std::to_string(whole);
    if (tenth != 0) text += "." + std::to_string(tenth);
    return text + suffix;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string SettleFolder(const std::string& folder, const std::string& defaultFolder) {
    const std::string fallback = WithSlash(defaultFolder);
    // Only absolute folders are used; any other input gives the default.
    if (folder.empty() || folder.front() != '/') return fallback;
    std::error_code ec;
    const std::filesystem::path path(folder);
    if (!std::filesystem::is_directory(path, ec)) {
        std::filesystem::create_directories(path, ec);
        // Checked again after creating, since creation can fail or the path can name something
        // that is not a directory.
        if (ec || !std::filesystem::is_directory(path, ec)) return fallback;
    }
    return WithSlash(folder);
}

}  // namespace tavrin::tasks
