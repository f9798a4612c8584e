// Shared libraries through dlopen/dlsym.
#include "platform/Library.h"

#include "platform/Paths.h"
#include "platform/Text.h"

#include <dlfcn.h>

#include <string_view>

namespace tavrin::platform {

std::string Library::FileNameFor(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::string file = ExtractFileName(name);  // drops a Windows folder
    if (file.size() > 3 && EqualsNoCase(std::string_view(file).substr(file.size() - 3), ".so")) return file;
    const std::string_view ext = file.size() >= 4 ? std::string_view(file).substr(file.size() - 4) : "";
    if (EqualsNoCase(ext, ".dll") || EqualsNoCase(ext, ".cpl")) file.resize(file.size() - 4);
    if (file.empty()) return file;
    return "lib" + file + ".so";
}

std::vector<std::string> Library::DefaultFolders() {
    std::vector<std::string> folders{ExecutableFolder() + "stacks/"};
    const std::string program = ProgramFolder() + "stacks/";
    if (program != folders.front()) folders.push_back(program);
    if (std::string installed = InstalledFolder(ExecutableFolder()); !installed.empty()) {
        folders.push_back(std::move(installed));
    }
    return folders;
}

std::string Library::InstalledFolder(const std::string& executableFolder) {
    constexpr std::string_view bin = "/bin/";
    const std::string_view folder = executableFolder;
    if (folder.size() < bin.size() || folder.substr(folder.size() - bin.size()) != bin) return {};
    return std::string(folder.substr(0, folder.size() - bin.size())) + "/lib/tavrin/stacks/";
}

std::unique_ptr<Library> Library::Load(const std::string& name) {
    return Load(name, DefaultFolders(), true);
}

std::unique_ptr<Library> Library::Load(const std::string& name, const std::vector<std::string>& folders,
                                       bool searchSystem) {
    const std::string file = FileNameFor(name);
    if (file.empty()) return nullptr;
    // RTLD_NOW: a library that lacks a symbol it needs fails here, not at
    // its first call. RTLD_LOCAL: the stacks' symbols do not mix.
    const int flags = RTLD_NOW | RTLD_LOCAL;
    if (file.find('/') != std::string::npos) {
        void* handle = ::dlopen(file.c_str(), flags);
        return handle ? std::unique_ptr<Library>(new Library(handle, file)) : nullptr;
    }
    for (const auto& folder : folders) {
        const std::string path = folder + file;
        if (!FileExists(path)) continue;
        // A file that is there but does not load (wrong architecture, a
        // missing dependency) does not hide one further down the search.
        if (void* handle = ::dlopen(path.c_str(), flags)) return std::unique_ptr<Library>(new Library(handle, path));
    }
    if (searchSystem) {
        if (void* handle = ::dlopen(file.c_str(), flags)) return std::unique_ptr<Library>(new Library(handle, file));
    }
    return nullptr;
}

Library::~Library() {
    ::dlclose(handle_);
}

void* Library::Symbol(const char* name) const {
    return name != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace tavrin::platform
