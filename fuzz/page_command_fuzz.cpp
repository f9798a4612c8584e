// links: tavrin_site
// Page commands: any text a browser may hand us. Parsing never fails, the
// encoded form of a command decodes to the command and (when the plain one
// has a ".", so it is no encoded form itself) reads the same, and what is
// left for acting on passes its own checks.
#include "download/Base64.h"
#include "site/PageCommand.h"
#include "site/PageCommandChecks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

using namespace tavrin::site;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const TPageCommand command = ParsePageCommand(input);

    // The body after the scheme, sent in the encoded form.
    const std::string body(input.substr(std::min(input.size(), kPageScheme.size())));
    const std::string plain = std::string(kPageScheme) + body;
    const std::string encoded = std::string(kPageScheme) + tavrin::download::Base64Encode(body);
    Check(DecodePageCommand(encoded) == plain);
    if (body.find('.') != std::string::npos) Check(ParsePageCommand(encoded) == ParsePageCommand(plain));

    const TPageCommand acted = ActionablePageCommand(command);
    Check(ActionablePageCommand(acted) == acted);
    if (const auto* down = std::get_if<TDownloadCommand>(&acted)) {
        Check(down->durl.empty() || IsDownloadAddress(down->durl));
        Check(down->iurl.empty() || IsPageAddress(down->iurl));
        Check(down->iico.empty() || IsPageAddress(down->iico));
        Check(CleanTitle(down->name) == down->name);
    } else if (const auto* info = std::get_if<TInfoCommand>(&acted)) {
        Check(IsPageAddress(info->address));
    } else if (const auto* files = std::get_if<TLocalFilesCommand>(&acted)) {
        for (const std::string& p : files->paths) Check(CheckLocalFilePath(p) == TLocalPathCheck::Accepted);
    }
    return 0;
}
