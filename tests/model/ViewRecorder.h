#pragma once
// A stand-in for the list views: it applies every call to its own copy of
// the rows, the way a real view would, so tests can look at what the user
// would see.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/model/FileLists.h"
#include "app/model/ListViews.h"

namespace tavrin::model::test {

class ViewRecorder : public IListViews {
public:
    std::array<std::vector<EntryRow>, 3> rows;
    std::vector<DeviceItem> devices;
    TFileLists::HeaderTexts headers {"待发送  ::", "已发送  ::", "回收站  ::"};
    std::vector<std::string> calls;

    std::vector<EntryRow>& Rows(ListKind list) { return rows[static_cast<std::size_t>(list)]; }

    // The first caption line (title) of every row of a view.
    std::vector<std::string> Titles(ListKind list) {
        std::vector<std::string> out;
        for (const EntryRow& r : Rows(list)) out.push_back(r.caption.substr(0, r.caption.find("\r\n")));
        return out;
    }

    void ViewRebuilt(ListKind list, std::vector<EntryRow> newRows) override {
        calls.push_back("rebuilt " + Name(list));
        Rows(list) = std::move(newRows);
    }
    void ViewRowAppended(ListKind list, EntryRow row) override {
        calls.push_back("appended " + Name(list));
        Rows(list).push_back(std::move(row));
    }
    void ViewRowRemoved(ListKind list, int row) override {
        calls.push_back("removed " + Name(list) + " " + std::to_string(row));
        auto& r = Rows(list);
        ASSERT_GE(row, 0);
        ASSERT_LT(static_cast<std::size_t>(row), r.size()) << "removal of a row the view does not have";
        r.erase(r.begin() + row);
    }
    void ViewCleared(ListKind list) override {
        calls.push_back("cleared " + Name(list));
        Rows(list).clear();
    }
    void CurrentRowUpdated(int row, TFileInfo entry, std::string caption) override {
        calls.push_back("updated " + std::to_string(row));
        auto& r = Rows(ListKind::Current);
        ASSERT_GE(row, 0);
        ASSERT_LT(static_cast<std::size_t>(row), r.size()) << "update of a row the view does not have";
        r[static_cast<std::size_t>(row)].entry = std::move(entry);
        r[static_cast<std::size_t>(row)].caption = std::move(caption);
    }
    void HeaderCaptionsChanged(const std::string& current, const std::string& history,
                               const std::string& recycle) override {
        headers = {current, history, recycle};
    }
    void DeviceViewRebuilt(std::vector<DeviceItem> items) override {
        calls.push_back("devices");
        devices = std::move(items);
    }

private:
    static std::string Name(ListKind list) {
        switch (list) {
            case ListKind::Current: return "current";
            case ListKind::History: return "history";
            case ListKind::Recycle: return "recycle";
        }
        return "?";
    }
};

}  // namespace tavrin::model::test

namespace tavrin::model {
inline void PrintTo(const TFileLists::HeaderTexts& h, std::ostream* os) {
    *os << "{" << h.current << " | " << h.history << " | " << h.recycle << "}";
}
}  // namespace tavrin::model

namespace tavrin::model::test {

// An entry line with the given title, state and file path.
inline std::string EntryLine(const std::string& title, int state = 1, const std::string& path = "/nowhere/f.mp3",
                             const std::string& sizeText = "1K") {
    TFileInfo e;
    e.State = state;
    e.Title = title;
    e.FileName = path.substr(path.find_last_of('/') + 1);
    e.FilePath = path;
    e.SizeText = sizeText;
    e.CreateTime = "2024-03-05 07:08:09";
    e.Marked = true;
    return EncodeEntry(e);
}

// A line whose State field is not a number: it never decodes.
inline std::string BadLine(const std::string& tag = "bad") {
    return "0\tx\t" + tag + "\tf\tp\t\t\t\t\t-1\t\t\t\t\t";
}

}  // namespace tavrin::model::test
