#pragma once
// The command line of `tavrin-cli get`: what to fetch, where to put it and
// how. Options may stand before or after the address.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::cli {

struct GetOptions {
    std::string url;
    std::string outFile;           // -o; empty: named after the address
    bool resume = false;           // -c
    std::string proxyHost;         // --proxy HOST:PORT; empty: no proxy
    int proxyPort = 0;
    std::string proxyUser;         // --proxy-user USER:PASS
    std::string proxyPassword;
    bool useProxyUser = false;
    std::string caFile;            // --cacert: CA certificates trusted besides the system's
    bool active = false;           // --active: FTP data connection by PORT
    int timeoutMs = 60000;         // --timeout; 0 switches the inactivity limit off
    std::optional<int> languageId; // --lang; default: from the locale
    bool verbose = false;          // -v
};

struct GetParse {
    bool help = false;                  // -h / --help: print the usage and stop
    std::optional<GetOptions> options;  // set when the command line is sound
    std::string error;                  // otherwise: what is wrong with it
};

// `args` are the words after "get".
GetParse ParseGetOptions(const std::vector<std::string>& args);

// The local name for an address: the text after its last "/" (the whole
// address when it has none), leaving out a "#fragment", or "index.html" when that is empty or not
// usable as a file name (it holds one of ? / \ : * " < > |, or is "." or
// ".."). So "http://host/dir/" and "http://host/a.php?id=1" both give
// "index.html".
std::string DefaultFileName(const std::string& url);

extern const char* const kGetUsage;

}  // namespace tavrin::cli
