#pragma once
// What the list views' redownload action needs of the download tasks, so
// that the lists' actions do not depend on who owns the tasks.
#include <string>

namespace tavrin::ui {

class IEntryDownloads {
public:
    virtual ~IEntryDownloads() = default;
    // True while a task writes the file at `filePath`.
    virtual bool Downloading(const std::string& filePath) = 0;
    // Starts a task for `entryLine`, a line of the current list.
    virtual void StartForEntry(const std::string& entryLine) = 0;
};

}  // namespace tavrin::ui
