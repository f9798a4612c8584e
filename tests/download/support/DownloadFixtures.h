#pragma once
// Small helpers shared by the download tests: payloads, local files and
// answers of a scripted server.
#include <cstdint>
#include <random>
#include <string>

#include "download/Url.h"
#include "platform/Text.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::download::testing {

// The download tests name the scripted peer and its steps as their own.
using namespace tavrin::testsupport;

// Bytes of every value, reproducible from the seed.
inline std::string RandomBytes(size_t size, uint32_t seed = 7) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// The file's bytes; "<missing>" when it cannot be read.
inline std::string FileBytes(const std::string& path) {
    std::string bytes;
    return platform::ReadFileBytes(path, bytes) ? bytes : std::string("<missing>");
}

// "HTTP/1.1 200 OK" answer with a Content-Length.
inline std::string HttpOk(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// "227" reply naming 127.0.0.1 and `port`.
inline std::string PassiveReply(uint16_t port) {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF) +
           ")\r\n";
}

// An FTP server's greeting, the anonymous login and the probes the engine
// makes for `path`, up to (not including) SIZE. A server that refuses REST
// is asked again after TYPE I, and its MDTM answer is followed by SIZE.
inline Script FtpLogin(const std::string& path, bool restAccepted = true) {
    Script script = {Send("220 ready\r\n"),
                     ExpectUntil("USER anonymous\r\n"), Send("331 password please\r\n"),
                     ExpectUntil("PASS " + std::string(kAnonymousPassword) + "\r\n"), Send("230 logged in\r\n")};
    const Script rest = restAccepted
                            ? Script{ExpectUntil("REST 100\r\n"), Send("350 restart ok\r\n"),
                                     ExpectUntil("REST 0\r\n"), Send("350 restart ok\r\n"),
                                     ExpectUntil("MDTM " + path + "\r\n"), Send("213 20240102030405\r\n"),
                                     ExpectUntil("TYPE I\r\n"), Send("200 binary\r\n")}
                            : Script{ExpectUntil("REST 100\r\n"), Send("502 REST not implemented\r\n"),
                                     ExpectUntil("TYPE I\r\n"), Send("200 binary\r\n"),
                                     ExpectUntil("REST 100\r\n"), Send("502 REST not implemented\r\n"),
                                     ExpectUntil("REST 0\r\n"), Send("502 REST not implemented\r\n"),
                                     ExpectUntil("MDTM " + path + "\r\n"), Send("213 20240102030405\r\n")};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

inline void Append(Script& script, const Script& more) { script.insert(script.end(), more.begin(), more.end()); }

}  // namespace tavrin::download::testing
