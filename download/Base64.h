#pragma once
// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, padded with "="), used for
// the Basic credentials of Authorization and Proxy-Authorization and for the
// encoded form of the site's page commands.
#include <string>
#include <string_view>

namespace tavrin::download {

std::string Base64Encode(std::string_view bytes);

// The bytes a Base64 text stands for. Lenient, as a page command needs it:
// characters outside the alphabet (blanks, line breaks, stray marks) are
// skipped, the first "=" ends the data, and a last group of two or three
// letters gives its one or two whole bytes (a lone letter gives none). So
// any text decodes to something and never fails.
std::string Base64Decode(std::string_view text);

}  // namespace tavrin::download
