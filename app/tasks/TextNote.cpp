#include "app/tasks/TextNote.h"

#include "app/tasks/DownloadNames.h"

#include <filesystem>
#include <system_error>

#include "app/model/FileLists.h"
#include "platform/Locks.h"
#include "platform/Text.h"

namespace tavrin::tasks {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && platform::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

std::string NotesFolder(const std::string& tmpFileFolder) {
    std::string folder = tmpFileFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + "Notes/";
}

std::string NoteFileName(bool plainText, std::string_view name) {
    const std::string_view extension = plainText ? ".txt" : ".vnt";
    std::string cleaned(name);
    for (char& c : cleaned) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || std::string_view("?/\\:*\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    if (cleaned.empty()) return "Note" + std::string(extension);
    if (cleaned.find_first_not_of(". ") == std::string::npos) cleaned = "Note";
    if (!EndsWithNoCase(cleaned, extension)) cleaned += extension;
    return cleaned;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string VNoteBytes(std::string_view utf8Text) {
    const std::string text = WithCrLf(utf8Text);
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string body;
    if (ascii) {
        body = "BODY:" + text;
    } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        body = "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            body += '=';
            body += kHex[b >> 4];
            body += kHex[b & 0x0F];
        }
    }
    return "BEGIN:VNOTE\r\nVERSION:1.1\r\n" + body + "\r\nEND:VNOTE\r\n";
}

std::string PlainNoteBytes(std::string_view utf8Text) {
    const std::string text = WithCrLf(platform::ToValidUtf8(utf8Text));
    const std::string gbk = platform::Utf8ToGbk(text);
    if (platform::GbkToUtf8(gbk) == text) return gbk + "\r\n";
    return "\xEF\xBB\xBF" + text + "\r\n";
}

// How many numbered names a note tries before it gives up.
constexpr int kMaxNoteNumber = 9999;

bool SaveTextNote(model::TFileLists& lists, platform::ReentrantLock& workerLock, ITaskHost& host,
                  const std::string& notesFolder, bool plainText, std::string_view fileName, std::string_view text) {
    const std::string name = NoteFileName(plainText, fileName);
    std::string path = notesFolder + name;
    bool written = false;
    try {
        std::error_code ec;
        std::filesystem::create_directories(notesFolder, ec);
        // A note never replaces an earlier one (two notes under the default
        // name would otherwise leave two entries on one file): the first
        // free "name(n).ext" is taken.
        for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && n <= kMaxNoteNumber; ++n)
            path = notesFolder + NumberedName(name, n);
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
            platform::WriteFileAtomic(path, plainText ? PlainNoteBytes(text) : VNoteBytes(text));
            written = true;
        }
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) {
        host.ShowError("file I/O Error.");
        host.ShowInformation("无法生成");
        return false;
    }
    platform::LockGuard worker(workerLock);
    lists.AddLocalFile(path, 1);
    lists.RebuildCurrentView();
    return true;
}

}  // namespace tavrin::tasks
