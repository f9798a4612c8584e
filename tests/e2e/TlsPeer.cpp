/*
 * Runs a one-shot TLS server for a single test. The constructor binds a loopback listener and
 * starts Serve on a thread, which accepts one client, does the handshake with the given
 * certificate, reads one request head, writes the response and ends the connection. Any failure
 * stops Serve and leaves a message in failure_, which Finish returns after joining the thread; the
 * destructor calls Finish, so the thread is joined before the peer goes away.
 */
#include "tests/e2e/TlsPeer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <memory>
#include <stdexcept>

#include "tests/support/Loopback.h"
#include "tests/support/ScriptedPeer.h"

namespace tavrin::e2e {
namespace {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Takes the oldest entry of OpenSSL's per-thread error queue, so it must run on the thread where
// the failing call was made.
std::string OpenSslError(const std::string& what) {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return what + ": " + text;
}

}  // namespace

TlsPeer::TlsPeer(const ServerCert& cert, std::string response, bool closeNotify)
    : cert_(cert), response_(std::move(response)), closeNotify_(closeNotify) {
    testsupport::LoopbackListener listener = testsupport::ListenOnLoopback();
    if (!listener.fd) throw std::runtime_error("TlsPeer: cannot listen on 127.0.0.1");
    listener_ = std::move(listener.fd);
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
}

TlsPeer::~TlsPeer() { Finish(); }

std::string TlsPeer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TlsPeer::Finish() {
    if (thread_.joinable()) thread_.join();
    return failure_;
}

void TlsPeer::Serve() {
    pollfd waiting{listener_.get(), POLLIN, 0};
    // The accept is not waited for without end: if no client comes within the guard time, Serve
    // gives up.
    if (::poll(&waiting, 1, testsupport::kGuardMs) != 1) {
        failure_ = "no client came";
        return;
    }
    const platform::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
        failure_ = "accept failed";
        return;
    }
    // A blocking socket whose every wait ends at the guard time.
    const timeval guard{testsupport::kGuardMs / 1000, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);

    const std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), cert_.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), cert_.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        failure_ = OpenSslError("server context");
        return;
    }
    const std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    // The SSL object does not close fd; the UniqueFd closes it after ssl is freed, since locals
    // are destroyed in reverse order.
    SSL_set_fd(ssl.get(), fd.get());
    if (SSL_accept(ssl.get()) != 1) {
        failure_ = OpenSslError("handshake");
        return;
    }
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head, or until 64 KiB have arrived; bytes after the
    // head are ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (n <= 0) {
            failure_ = "the request did not arrive";
            return;
        }
        request.append(buffer, static_cast<size_t>(n));
    }
    size_t sent = 0;
    while (sent < response_.size()) {
        // Each write that returns fewer bytes than asked is continued from `sent`.
        const int n = SSL_write(ssl.get(), response_.data() + sent, static_cast<int>(response_.size() - sent));
        if (n <= 0) {
            failure_ = OpenSslError("sending the response");
            return;
        }
        sent += static_cast<size_t>(n);
    }
    // A single SSL_shutdown sends our close_notify without waiting for the client's.
    if (closeNotify_) SSL_shutdown(ssl.get());
    // Without close_notify the connection just ends (a FIN), as when
    // someone in between cuts it. The client has sent everything it will,
    // so closing sends no reset.
    ::shutdown(fd.get(), SHUT_WR);
    // Wait (bounded) for the client to go before closing our end.
    while (::recv(fd.get(), buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace tavrin::e2e
