/*
 * Turns the words after "get" into a GetOptions or an error text, and picks a default local file
 * name for an address. ParseGetOptions walks the words once, taking one address and options in any
 * order. Long options may carry their value after "=", and others take the next word. The first
 * problem ends the parse with a GetParse holding only `error`; -h or --help ends it with only
 * `help` set. Checks that need every word (an address given, --proxy-user only with --proxy) run
 * after the loop.
 */
#include "cli/GetOptions.h"

#include <charconv>
#include <climits>
#include <string_view>

namespace tavrin::cli {

const char* const kGetUsage =
    "Usage: tavrin-cli get URL [-o FILE] [-c] [--proxy HOST:PORT] [--proxy-user USER:PASS]\n"
    "                      [--cacert FILE] [--active] [--timeout MS] [--lang ID] [-v]\n"
    "\n"
    "Downloads an http://, https:// or ftp:// address into a file. Redirects are\n"
    "followed. An https:// server must show a certificate for its name from a CA\n"
    "the system trusts (or one of --cacert); there is no way to skip that check.\n"
    "\n"
    "  -o FILE                 the local file (- for standard output); default: the\n"
    "                          text after the last \"/\" of the address, or index.html\n"
    "                          when that is empty or not a usable file name\n"
    "  -c                      continue a partial FILE (or FILE.part) from its size\n"
    "  --proxy HOST:PORT       fetch through an HTTP proxy (ftp:// addresses too)\n"
    "  --proxy-user USER:PASS  Basic authorization for the proxy\n"
    "  --cacert FILE           also trust the CA certificates in FILE (PEM) for https://\n"
    "  --active                FTP data connection by PORT instead of PASV\n"
    "  --timeout MS            stop when nothing moved for MS milliseconds\n"
    "                          (default 60000; 0: no limit)\n"
    "  --lang ID               language of the texts: 1033 English, 2052 Simplified\n"
    "                          Chinese, 1028 or 3076 Traditional Chinese\n"
    "                          (default: from the locale)\n"
    "  -v                      print every protocol message on stderr as \"[type] text\"\n"
    "                          (0 status, 1 sent, 2 received; passwords masked)\n"
    "\n"
    "The file is written as FILE.part and renamed to FILE once it is complete, so\n"
    "FILE never holds a partial download; after a failure FILE.part stays for -c.\n"
    "A FILE that is not a regular file (a device, a FIFO, standard output) is\n"
    "written into directly.\n"
    "Exit status: 0 when the whole file arrived, 1 when the download failed\n"
    "(\"error CODE: TEXT\" on stderr), 2 for a wrong command line.\n";

namespace {

// A decimal number in [min, max], nothing else.
std::optional<int> ParseNumber(std::string_view text, int min, int max) {
    int value = 0;
    // from_chars takes no sign or space: "+80", " 80" and "80x" fail here or on the end check,
    // while "-5" parses and then falls below a positive min.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// `help` stays false and `options` empty, so a caller sees the failure only through a non-empty
// `error`.
GetParse Fail(std::string error) {
    GetParse p;
    p.error = std::move(error);
    return p;
}

}  // namespace

GetParse ParseGetOptions(const std::vector<std::string>& args) {
    GetOptions o;
    bool haveUrl = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // An empty word, or any word after "--", counts as the address; a lone "-" starts with '-'
        // and so ends up as an unknown option.
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            if (haveUrl) return Fail("more than one address: '" + o.url + "' and '" + arg + "'");
            o.url = arg;
            haveUrl = true;
            continue;
        }
        // Help wins over whatever follows, since the remaining words are never looked at.
        if (arg == "-h" || arg == "--help") {
            GetParse p;
            p.help = true;
            return p;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is the same as "--name value".
        std::optional<std::string> inlineValue;
        // Only long options split at "=": "--timeout=500" gives arg "--timeout" and value "500",
        // but "-o=x" stays whole and is refused as unknown.
        if (arg.rfind("--", 0) == 0) {
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Taking the next word advances `i`, so the value is never read as the address even when
        // it starts with '-': "-o -" takes "-" as the file.
        const auto value = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        const bool takesValue = arg == "-o" || arg == "--proxy" || arg == "--proxy-user" || arg == "--cacert" ||
                                arg == "--timeout" || arg == "--lang";
        // A flag written as "--active=1" is refused rather than its value being ignored.
        if (!takesValue && inlineValue) return Fail("option " + arg + " takes no value");
        std::string v;
        if (takesValue && !value(v)) return Fail("option " + arg + " needs a value");

        // A repeated option overwrites the earlier value; -c, --active and -v are simply set
        // again.
        if (arg == "-o") {
            if (v.empty()) return Fail("-o needs a file name");
            o.outFile = v;
        } else if (arg == "-c") {
            o.resume = true;
        } else if (arg == "--active") {
            o.active = true;
        } else if (arg == "-v") {
            o.verbose = true;
        } else if (arg == "--proxy") {
            // The last colon splits, so "[::1]:8080" gives host "[::1]" and port 8080; "host:"
            // fails because the empty port does not parse.
            const size_t colon = v.rfind(':');
            const auto port = colon == std::string::npos ? std::nullopt
                                                         : ParseNumber(std::string_view(v).substr(colon + 1), 1, 65535);
            if (colon == 0 || !port) return Fail("--proxy needs HOST:PORT with a port from 1 to 65535");
            o.proxyHost = v.substr(0, colon);
            o.proxyPort = *port;
        } else if (arg == "--proxy-user") {
            // The first colon splits, so "u:a:b" gives user "u" and password "a:b"; an empty
            // password ("u:") is accepted.
            const size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0) return Fail("--proxy-user needs USER:PASS");
            o.proxyUser = v.substr(0, colon);
            o.proxyPassword = v.substr(colon + 1);
            o.useProxyUser = true;
        } else if (arg == "--cacert") {
            if (v.empty()) return Fail("--cacert needs a file name");
            o.caFile = v;
        } else if (arg == "--timeout") {
            // At least 1: a download from the command line never waits
            // forever on a silent peer.
            const auto ms = ParseNumber(v, 1, INT_MAX);
            if (!ms) return Fail("--timeout needs a number of milliseconds (1 or more)");
            o.timeoutMs = *ms;
        } else if (arg == "--lang") {
            const auto id = ParseNumber(v, 0, 65535);
            if (!id) return Fail("--lang needs a language id such as 1033 or 2052");
            o.languageId = *id;
        } else {
            return Fail("unknown option " + arg);
        }
    }
    // `url.empty()` catches an empty word taken as the address.
    if (!haveUrl || o.url.empty()) return Fail("no address given");
    // Checked after the loop so --proxy may come after --proxy-user.
    if (o.useProxyUser && o.proxyHost.empty()) return Fail("--proxy-user needs --proxy");
    GetParse p;
    p.options = std::move(o);
    return p;
}

std::string DefaultFileName(const std::string& url) {
    const std::string address = url.substr(0, url.find('#'));  // the fragment is no part of the file
    const size_t slash = address.rfind('/');
    std::string name = slash == std::string::npos ? address : address.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("?/\\:*\"<>|") != std::string::npos)
        return "index.html";
    return name;
}

}  // namespace tavrin::cli
