#pragma once
// Real servers for the end-to-end tests: nginx (HTTP), tinyproxy (HTTP
// proxy) and pyftpdlib (FTP). Each runs as a child process of the test with
// its own configuration in its own temp folder, listens on 127.0.0.1 and a
// free port, and is ended when the object is destroyed. None is started as
// a system service and none writes outside its folder.
//
// A constructor returns only once the server accepts connections (at most
// ten seconds); it throws std::runtime_error with the server's log when the
// server does not come up, and names the Debian package when the program is
// missing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/Process.h"
#include "tests/e2e/TestFiles.h"

namespace tavrin::e2e {

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, read,
// released).
std::uint16_t FreePort();

// True once a TCP connect to 127.0.0.1:port succeeds within `limit`.
bool WaitAccepting(std::uint16_t port, std::chrono::milliseconds limit);

// "http://127.0.0.1:PORT" etc.
std::string LoopbackUrl(const std::string& scheme, std::uint16_t port);

// nginx serving `root` as static files (Range works for them) on
//   /old        302 to /files/a.bin
//   /loop       302 to itself (a redirect that never ends)
// and 404 for anything missing.
class NginxServer {
public:
    explicit NginxServer(const std::string& root);
    std::uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const { return LoopbackUrl("http", port_) + path; }
    // The access log: one line per request served.
    std::string AccessLog() const;

private:
    ScratchFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// nginx with TLS serving `root`, its certificates from TestPki:
//   port()            the valid certificate, records of at most
//                     `recordSize` bytes (ssl_buffer_size), TLS 1.2 and 1.3
//   httpPort()        the same files over plain HTTP
//   expiredPort()     a certificate whose validity ended
//   otherNamePort()   a certificate for another name
//   otherCaPort()     a certificate from a CA nobody trusts
// Every server also has
//   /to-https         302 to https://127.0.0.1:port()/files/a.bin
//   /to-http          302 to http://127.0.0.1:httpPort()/files/a.bin
//   *.shtml           server-side includes: sent chunked
class HttpsNginx {
public:
    explicit HttpsNginx(const std::string& root, int recordSize = 16384);
    std::uint16_t port() const { return port_; }
    std::uint16_t httpPort() const { return httpPort_; }
    std::uint16_t expiredPort() const { return expiredPort_; }
    std::uint16_t otherNamePort() const { return otherNamePort_; }
    std::uint16_t otherCaPort() const { return otherCaPort_; }
    std::string Url(const std::string& path) const { return LoopbackUrl("https", port_) + path; }
    std::string AccessLog() const;

private:
    ScratchFolder folder_;
    std::uint16_t port_ = 0, httpPort_ = 0, expiredPort_ = 0, otherNamePort_ = 0, otherCaPort_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

struct ProxyUser {
    std::string user, password;
};

// tinyproxy accepting clients from 127.0.0.1 only; with `auth` it demands
// Basic proxy authorization with that user.
class TinyProxy {
public:
    explicit TinyProxy(std::optional<ProxyUser> auth = std::nullopt);
    std::uint16_t port() const { return port_; }
    // tinyproxy's log, which names every request it forwarded.
    std::string Log() const;

private:
    ScratchFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Commands a real server may not implement, refused with "502" on demand.
struct FtpRefusals {
    bool rest = false;  // REST: no resume
    bool size = false;  // SIZE: the length is learnt from nothing but the end
};

// pyftpdlib serving `root` read-only to anonymous users and to `user` with
// `password`; passive data ports on 127.0.0.1, active mode to 127.0.0.1
// allowed.
class FtpServer {
public:
    FtpServer(const std::string& root, const std::string& user, const std::string& password,
              FtpRefusals refusals = {});
    std::uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const { return LoopbackUrl("ftp", port_) + path; }
    // The server's log: every command it received and every transfer.
    std::string Log() const;

private:
    ScratchFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tavrin::e2e
