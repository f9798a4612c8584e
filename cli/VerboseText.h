#pragma once
// What `get -v` prints of an engine message: the text with every secret
// masked, so a log can be shared. Masked are the values of Authorization
// and Proxy-Authorization header lines (the scheme stays: "Basic ****"),
// the argument of an FTP PASS command, and the password of a
// "scheme://user:password@" address (a proxied request line carries one).
// Carriage returns are dropped so that CR LF lines print cleanly.
#include <string>
#include <string_view>

namespace tavrin::cli {

std::string MaskSecrets(std::string_view text);

}  // namespace tavrin::cli
