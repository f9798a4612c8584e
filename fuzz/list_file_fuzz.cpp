// links: tavrin_model
// List files as bytes: parse them like LoadLists does, build the views, save
// them and read them back. No line may be lost or split on the way.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/FileLists.h"
#include "platform/Text.h"

using namespace tavrin::model;

namespace {

// One scratch folder for the whole run, removed at exit. In memory when the
// system offers it: every save syncs its files, which a disk makes slow.
struct Scratch {
    std::string folder;
    Scratch() {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
        std::string pattern = (base / "tavrin-listfuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern + "/";
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

std::vector<std::string> ReadBack(const std::string& path) {
    std::string bytes;
    if (!tavrin::platform::ReadFileBytes(path, bytes)) std::abort();
    return ParseListText(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = ParseListText(bytes);

    tavrin::platform::AppLocks locks;
    TFileLists lists(locks.view);
    lists.SetDeviceLines(lines);
    for (const std::string& l : lines) lists.AppendToCurrent(l);
    lists.RebuildCurrentView();
    lists.RebuildDeviceView(lines.empty() ? std::string() : lines.front());
    lists.HasSendableEntry(ListKind::Current);
    if (!lines.empty()) {
        lists.UpdateCurrentRow(0, "50%");
        if (lists.IndexOf(ListKind::Current, lines.back()) < 0) std::abort();
        if (!lists.RemoveLineAt(ListKind::Current, lines.size() - 1)) std::abort();
        lists.AppendToCurrent(lines.back());
    }
    if (lists.Count(ListKind::Current) != lines.size()) std::abort();

    lists.SaveLists(scratch.folder);
    const std::vector<std::string> current = ReadBack(scratch.folder + "Current.btd");
    const std::vector<std::string> devices = ReadBack(scratch.folder + "BtDevList.btd");
    if (current.size() != lines.size() || devices.size() != lines.size()) std::abort();

    // Every line comes back as it was read, damaged GBK lines included
    // (only a second byte-order mark at the very start is dropped on
    // reading).
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    if (!body.starts_with("\xEF\xBB\xBF") && (current != lines || devices != lines)) std::abort();

    lists.MoveAllCurrentToRecycle();
    if (lists.Count(ListKind::Recycle) != lines.size()) std::abort();
    return 0;
}
