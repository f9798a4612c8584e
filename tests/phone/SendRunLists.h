#pragma once
// What the send-run tests share: list entries for files in a scratch
// folder, the titles and states a list holds, and a bounded wait that keeps
// this thread's messages flowing (the clients' windows belong to it).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/model/FileInfo.h"
#include "app/model/FileLists.h"
#include "platform/MessageLoop.h"

namespace tavrin::phone::test {

// Appends an entry for `folder`/<title>.jar (written with `bytes` bytes
// unless `missing`) to the current list and returns its line.
inline std::string AddFileEntry(model::TFileLists& lists, const std::string& folder, const std::string& title,
                                int state, std::size_t bytes, bool missing = false) {
    const std::filesystem::path path = std::filesystem::path(folder) / (title + ".jar");
    if (!missing) std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    model::TFileInfo entry;
    entry.State = state;
    entry.Title = title;
    entry.FileName = title + ".jar";
    entry.FilePath = path.string();
    const std::string line = model::EncodeEntry(entry);
    lists.AppendToCurrent(line);
    return line;
}

// "Title:State" of each line of a list, in order.
inline std::vector<std::string> EntryStates(const model::TFileLists& lists, model::ListKind list) {
    std::vector<std::string> out;
    for (const std::string& line : lists.Snapshot(list)) {
        model::TFileInfo entry;
        model::DecodeEntry(line, entry);
        out.push_back(entry.Title + ":" + std::to_string(entry.State));
    }
    return out;
}

// Waits until `done`, handling this thread's messages; false after guardMs.
// The workers wake nobody here, so the condition is looked at every few
// milliseconds.
inline bool AwaitHandlingMessages(const std::function<bool()>& done, int guardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::MessageLoop::Wait(5);
    }
    return true;
}

}  // namespace tavrin::phone::test
