#include "site/FileKinds.h"

namespace tavrin::site {

bool IsPhoneFileSuffix(std::string_view text) {
    if (text.size() < 4) return false;
    char last[4];
    for (int i = 0; i < 4; ++i) {
        char c = text[text.size() - 4 + i];
        last[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view suffix(last, 4);
    for (std::string_view entry : kPhoneFileSuffixes)
        if (entry == suffix) return true;
    return false;
}

}  // namespace tavrin::site
