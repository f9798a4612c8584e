#pragma once
// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, padded with "="), used for
// the Basic credentials of Authorization and Proxy-Authorization.
#include <string>
#include <string_view>

namespace tavrin::download {

std::string Base64Encode(std::string_view bytes);

}  // namespace tavrin::download
