#include "site/PageCommandChecks.h"

#include "download/Url.h"
#include "platform/Text.h"
#include "site/BrowserRules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavrin::site {
namespace {

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool HasControl(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControl); }

}  // namespace

bool IsDownloadAddress(std::string_view address) { return download::IsDownloadAddress(address); }

bool IsPageAddress(std::string_view address) {
    address = platform::Trim(address, " ");
    return !HasControl(address) && IsWebAddress(address);
}

std::string CleanTitle(std::string_view title) {
    std::string out = platform::ToValidUtf8(title);
    std::replace_if(out.begin(), out.end(), IsControl, ' ');
    return std::string(platform::Trim(out, " "));
}

TLocalPathCheck CheckLocalFilePath(std::string_view path) {
    if (path.empty()) return TLocalPathCheck::Empty;
    if (HasControl(path)) return TLocalPathCheck::ControlCharacter;
    if (!path.starts_with('/')) return TLocalPathCheck::NotAbsolute;
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(path), error);
    if (status.type() == std::filesystem::file_type::not_found) return TLocalPathCheck::Accepted;
    if (status.type() == std::filesystem::file_type::directory) return TLocalPathCheck::Folder;
    if (status.type() != std::filesystem::file_type::regular) return TLocalPathCheck::NotRegularFile;
    return TLocalPathCheck::Accepted;
}

TPageCommand ActionablePageCommand(TPageCommand command) {
    if (auto* down = std::get_if<TDownloadCommand>(&command)) {
        if (!IsDownloadAddress(down->durl)) down->durl.clear();
        if (!IsPageAddress(down->iurl)) down->iurl.clear();
        if (!IsPageAddress(down->iico)) down->iico.clear();
        down->name = CleanTitle(down->name);
    } else if (auto* files = std::get_if<TLocalFilesCommand>(&command)) {
        std::erase_if(files->paths,
                      [](const std::string& p) { return CheckLocalFilePath(p) != TLocalPathCheck::Accepted; });
    } else if (auto* info = std::get_if<TInfoCommand>(&command)) {
        if (!IsPageAddress(info->address)) return {};
    }
    return command;
}

}  // namespace tavrin::site
