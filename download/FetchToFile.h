#pragma once
// A small file fetched whole into a local file, on the calling thread: the
// pattern of every side fetch of the program (a download's icon, the site's
// configuration and pictures, the usage report's answer). The component is
// set up, the calling thread's messages are pumped until the fetch ends, is
// stopped, runs out of time or grows too large, and the component is closed.
// What to do with the file (rename it into place, read it) is the caller's.
#include <cstdint>
#include <functional>
#include <string>

#include "download/ProxySettings.h"

namespace tavrin::download {

class ICookieJar;

struct FetchOptions {
    int languageId = 2052;       // the component's texts
    ICookieJar* cookies = nullptr;
    ProxySettings proxy;
    std::string accept;          // the Accept field; empty: the component's default
    int inactivityMs = 15000;    // the component's inactivity watch
    int wholeMs = 15000;         // the whole fetch, from the start
    int64_t maxBytes = -1;       // announced or received beyond this ends it (-1: no bound)
    bool closeAfter = false;     // the component closes the connection after the file
    // A server that closes the connection without ending the body (no
    // length) ends the fetch this long after the close; -1: a close alone
    // does not end it.
    int closedGraceMs = -1;
    std::function<bool()> stop;  // asked while waiting; true ends the fetch at once
};

enum class FetchOutcome {
    Complete,  // the component reported the file whole
    Closed,    // the server closed the connection (closedGraceMs) before that
    Failed,    // the component reported an error
    TooLarge,  // more than maxBytes announced or received
    TimedOut,  // wholeMs passed
    Stopped,   // `stop` said so
};

// Fetches `url` into `file` (created or truncated; a failed fetch may leave
// part of it: fetch into a scratch name and rename).
FetchOutcome FetchToFile(const std::string& url, const std::string& file, const FetchOptions& options);

}  // namespace tavrin::download
