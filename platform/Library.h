#pragma once
// Shared libraries loaded at run time by the names the system uses for them.
//
// A name such as "btfunc.dll", "irprops.cpl" or "TosBtAPI.dll" stands for
// lib<stem>.so ("libbtfunc.so", "libirprops.so", "libTosBtAPI.so"): the
// extension ".dll" or ".cpl" (any case) is dropped, the stem keeps its case,
// and a Windows folder in front of the name is ignored. A name that already
// ends in ".so" is used as it is, and a name holding '/' is a path that is
// loaded directly.
//
// Search order: the "stacks/" folder beside the executable, then the one in
// the program folder when that is elsewhere, then, for an installed program
// (executable in "<prefix>/bin/"), its private folder "<prefix>/lib/tavrin/stacks/",
// then the system's own search (LD_LIBRARY_PATH, the linker cache). The
// folders can be given instead.
#include <memory>
#include <string>
#include <vector>

namespace tavrin::platform {

class Library {
public:
    // Loads through the default search; null when the library is absent or
    // cannot be loaded.
    static std::unique_ptr<Library> Load(const std::string& name);
    // Loads from `folders` (each ending in "/") in order, then from the
    // system when `searchSystem` is true.
    static std::unique_ptr<Library> Load(const std::string& name, const std::vector<std::string>& folders,
                                         bool searchSystem);

    // The folders the default search looks in, in order.
    static std::vector<std::string> DefaultFolders();
    // "<prefix>/lib/tavrin/stacks/" for an executable folder "<prefix>/bin/";
    // empty for a folder of any other name.
    static std::string InstalledFolder(const std::string& executableFolder);
    // "btfunc.dll" -> "libbtfunc.so", as above.
    static std::string FileNameFor(const std::string& name);

    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The address of an exported function or variable; null when missing.
    void* Symbol(const char* name) const;
    // Typed form: auto fn = lib->Function<int(int)>("BT_InitializeLibrary");
    template <typename Fn>
    Fn* Function(const char* name) const {
        return reinterpret_cast<Fn*>(Symbol(name));
    }

    // Where the library was found ("libbtfunc.so" when the system found it).
    const std::string& Path() const { return path_; }

private:
    Library(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

    void* handle_;
    std::string path_;
};

}  // namespace tavrin::platform
