/*
 * Starts real nginx, tinyproxy and pyftpdlib servers as child processes for end-to-end tests, and
 * provides small loopback helpers. Each server constructor passes two callbacks to StartServer.
 * One writes the configuration into the server's own scratch folder and the other builds the
 * argument vector. StartServer picks a port with FreePort, spawns a ChildProcess logging to
 * server.log, and polls WaitAccepting until the port answers. It tries a fresh port, up to
 * kStartAttempts times, only when the child exited early. The configure callback runs again on
 * each attempt, so every port a configuration names is chosen anew each time.
 */
#include "tests/e2e/Peers.h"

#include <stdexcept>
#include <thread>

#include "tests/e2e/TestPki.h"
#include "tests/support/Loopback.h"

namespace tavrin::e2e {
namespace {

using namespace std::chrono_literals;

// Each attempt waits this long for the server to accept. A server still running but not accepting
// at the end of it is not retried.
constexpr auto kStartLimit = 10s;
// With three attempts, two early exits are retried and a third failure throws.
constexpr int kStartAttempts = 3;  // a free port can be taken by someone else before the server binds it

// Returns the full path FindProgram gives for `name`. An empty result means not found, and the
// error names the package to install.
std::string RequireProgram(const std::string& name, const std::string& package) {
    std::string path = FindProgram(name);
    if (path.empty())
        throw std::runtime_error(name + " is not installed: install the Debian package " + package +
                                 " (tools/deps.sh)");
    return path;
}

// Starts the server that `argvFor(port)` describes on a fresh free port,
// after `configure(port)` wrote its configuration, and waits until it
// accepts connections. Retries with another port when the server died early
// (its port was taken meanwhile).
template <typename Configure, typename ArgvFor>
std::unique_ptr<ChildProcess> StartServer(const std::string& what, const std::string& logPath,
                                          std::uint16_t& port, Configure configure, ArgvFor argvFor) {
    // The loop has no condition: it leaves only by returning a process that accepts connections or
    // by throwing.
    for (int attempt = 1;; ++attempt) {
        // The caller's `port` is overwritten on each attempt, so after a throw it holds the last
        // port tried, which the message also names.
        port = FreePort();
        // The configuration is rewritten for the new port before spawning, since nginx and
        // tinyproxy read their port from their files.
        configure(port);
        auto process = std::make_unique<ChildProcess>(argvFor(port), logPath);
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        bool up = false;
        // Polls in 50 ms slices so a child that exits is noticed within one slice instead of after
        // the whole ten seconds. Stops on success, exit or deadline.
        while (!up && process->Running() && std::chrono::steady_clock::now() < deadline)
            up = WaitAccepting(port, 50ms);
        if (up) return process;
        // Whether the child exited on its own decides between retrying and failing, so it is
        // sampled before reset ends the child.
        const bool died = !process->Running();
        // Ending the child before its log is read lets it finish writing; the ChildProcess
        // destructor signals and reaps it.
        process.reset();
        // Example: a bind conflict makes the child exit, so attempts 1 and 2 retry. A hang until
        // the deadline, or a third exit, throws with the whole log.
        if (!died || attempt == kStartAttempts)
            throw std::runtime_error(what + " did not start on 127.0.0.1:" + std::to_string(port) +
                                     "; its log:\n" + ReadFile(logPath));
    }
}

}  // namespace

// UnusedPort reports failure as 0, which becomes an exception here, so callers never get port 0.
std::uint16_t FreePort() {
    const std::uint16_t port = testsupport::UnusedPort();
    if (port == 0) throw std::runtime_error("cannot find a free port on 127.0.0.1");
    return port;
}

// Tries to connect at once, so even a zero limit gives one attempt, then sleeps 20 ms between
// tries until the deadline passes.
bool WaitAccepting(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (testsupport::ConnectToLoopback(port)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::string LoopbackUrl(const std::string& scheme, std::uint16_t port) {
    return scheme + "://127.0.0.1:" + std::to_string(port);
}

// ---- nginx -----------------------------------------------------------------

namespace {

// The main part of an nginx configuration up to the server blocks: every
// path nginx would otherwise take from its build (logs, temp folders, pid)
// points into `dir`.
std::string NginxHead(const std::string& dir) {
    // `dir` is joined to file names without a separator, so it must end with one. With daemon and
    // master_process off, nginx stays the single foreground process that ChildProcess signals and
    // reaps. The http block is left open for the caller's server blocks and closing brace.
    return "daemon off;\n"
           "master_process off;\n"
           "worker_processes 1;\n"
           "pid " + dir + "nginx.pid;\n"
           "error_log " + dir + "error.log info;\n"
           "events { worker_connections 128; }\n"
           "http {\n"
           "  access_log " + dir + "access.log;\n"
           "  client_body_temp_path " + dir + "body;\n"
           "  proxy_temp_path " + dir + "proxy;\n"
           "  fastcgi_temp_path " + dir + "fastcgi;\n"
           "  uwsgi_temp_path " + dir + "uwsgi;\n"
           "  scgi_temp_path " + dir + "scgi;\n"
           "  default_type application/octet-stream;\n"
           "  sendfile on;\n";
}

}  // namespace

NginxServer::NginxServer(const std::string& root) {
    // Throws before starting anything when nginx cannot be found.
    const std::string nginx = RequireProgram("nginx", "nginx-light");
    const std::string& dir = folder_.path();
    // The lambdas capture by reference, which holds because StartServer calls them only before
    // this constructor returns.
    process_ = StartServer(
        "nginx", folder_ / "server.log", port_,
        [&](std::uint16_t port) {
            // Overwrites nginx.conf on each attempt, so a retry never keeps the previous port.
            WriteFile(folder_ / "nginx.conf",
                      NginxHead(dir) +
                      "  server {\n"
                      "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
                      "    root " + root + ";\n"
                      "    location = /old { return 302 /files/a.bin; }\n"
                      "    location = /loop { return 302 /loop; }\n"
                      "  }\n"
                      "}\n");
        },
        [&](std::uint16_t) {
            // The port parameter is unused because nginx reads it from the file. -p makes the
            // prefix the scratch folder.
            return std::vector<std::string>{nginx, "-c", dir + "nginx.conf", "-p", dir};
        });
}

// The file that NginxHead named in access_log.
std::string NginxServer::AccessLog() const { return ReadFile(folder_ / "access.log"); }

// ---- nginx with TLS --------------------------------------------------------

HttpsNginx::HttpsNginx(const std::string& root, int recordSize) {
    const std::string nginx = RequireProgram("nginx", "nginx-light");
    // Supplies the certificate and key paths for the four TLS server blocks.
    const TestPki& pki = TestPki::Get();
    const std::string& dir = folder_.path();
    process_ = StartServer(
        "nginx", folder_ / "server.log", port_,
        [&](std::uint16_t port) {
            // The four extra ports are drawn again on each attempt. If any was taken, nginx fails
            // to bind and exits, and StartServer retries with a new set.
            httpPort_ = FreePort();
            expiredPort_ = FreePort();
            otherNamePort_ = FreePort();
            otherCaPort_ = FreePort();
            // `common` goes into all five server blocks, so the redirects and the SSI rule behave
            // alike on every port. /to-https always points at the valid-certificate port.
            const std::string common =
                "    root " + root + ";\n"
                "    location = /to-https { return 302 https://127.0.0.1:" + std::to_string(port) + "/files/a.bin; }\n"
                "    location = /to-http { return 302 http://127.0.0.1:" + std::to_string(httpPort_) + "/files/a.bin; }\n"
                "    location ~ \\.shtml$ { ssi on; ssi_types *; }\n";
            // Builds one TLS server block for a port and certificate pair, ending with `common`.
            const auto tlsServer = [&](std::uint16_t p, const ServerCert& cert) {
                return "  server {\n"
                       "    listen 127.0.0.1:" + std::to_string(p) + " ssl;\n"
                       "    ssl_certificate " + cert.cert + ";\n"
                       "    ssl_certificate_key " + cert.key + ";\n" + common + "  }\n";
            };
            // Protocols and ssl_buffer_size sit at http level, so they apply to every TLS block.
            // Example: recordSize 1024 caps each TLS record nginx writes at 1024 bytes.
            WriteFile(folder_ / "nginx.conf",
                      NginxHead(dir) +
                      "  ssl_protocols TLSv1.2 TLSv1.3;\n"
                      "  ssl_buffer_size " + std::to_string(recordSize) + ";\n" +
                      tlsServer(port, pki.good) + tlsServer(expiredPort_, pki.expired) +
                      tlsServer(otherNamePort_, pki.otherName) + tlsServer(otherCaPort_, pki.otherCa) +
                      "  server {\n"
                      "    listen 127.0.0.1:" + std::to_string(httpPort_) + ";\n" + common + "  }\n"
                      "}\n");
        },
        [&](std::uint16_t) {
            // The same command line as NginxServer; every port lives in the configuration.
            return std::vector<std::string>{nginx, "-c", dir + "nginx.conf", "-p", dir};
        });
}

// All five server blocks share one access_log, so this holds requests to every port.
std::string HttpsNginx::AccessLog() const { return ReadFile(folder_ / "access.log"); }

// ---- tinyproxy -------------------------------------------------------------

TinyProxy::TinyProxy(std::optional<ProxyUser> auth) {
    const std::string tinyproxy = RequireProgram("tinyproxy", "tinyproxy");
    const std::string& dir = folder_.path();
    process_ = StartServer(
        "tinyproxy", folder_ / "server.log", port_,
        [&](std::uint16_t port) {
            // Listen and Allow restrict both the bound address and the accepted clients to
            // 127.0.0.1. LogFile and PidFile keep tinyproxy's files inside the folder.
            std::string conf = "Port " + std::to_string(port) + "\n"
                               "Listen 127.0.0.1\n"
                               "Timeout 60\n"
                               "MaxClients 32\n"
                               "Allow 127.0.0.1\n"
                               "LogLevel Info\n"
                               "LogFile \"" + dir + "tinyproxy.log\"\n"
                               "PidFile \"" + dir + "tinyproxy.pid\"\n";
            // Without `auth` no BasicAuth line is written and the proxy asks for no credentials.
            if (auth) conf += "BasicAuth " + auth->user + " " + auth->password + "\n";
            WriteFile(folder_ / "tinyproxy.conf", conf);
        },
        [&](std::uint16_t) {
            // -d keeps tinyproxy in the foreground, so the spawned process is the server itself
            // and can be signalled and reaped.
            return std::vector<std::string>{tinyproxy, "-d", "-c", dir + "tinyproxy.conf"};
        });
}

// Reads tinyproxy's own LogFile, not server.log, which gets only its stdout and stderr.
std::string TinyProxy::Log() const { return ReadFile(folder_ / "tinyproxy.log"); }

// ---- pyftpdlib -------------------------------------------------------------

namespace {

// The FTP server, run by the system's Python (where the Debian package puts
// pyftpdlib). Arguments: root, port, user, password, first passive port,
// the commands to refuse ("REST,SIZE"; "-" for none).
constexpr const char* kFtpScript = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, port, user, password, pasv = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
logging.basicConfig(level=logging.DEBUG, stream=sys.stderr)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
authorizer.add_anonymous(root, perm="elr")
class Handler(FTPHandler):
    pass
def refuse(self, line):
    self.respond("502 Command not implemented.")
for command in sys.argv[6].split(","):
    if command in ("REST", "SIZE"):
        setattr(Handler, "ftp_" + command, refuse)
Handler.authorizer = authorizer
Handler.passive_ports = range(pasv, min(pasv + 32, 65536))
Handler.permit_foreign_addresses = False  # PORT only to the client's own address (127.0.0.1)
Handler.timeout = 60
server = FTPServer(("127.0.0.1", port), Handler)
server.serve_forever(timeout=0.5)
)PY";

}  // namespace

FtpServer::FtpServer(const std::string& root, const std::string& user, const std::string& password,
                     FtpRefusals refusals) {
    // Builds the list the script splits on commas. rest and size give "REST,SIZE"; only size gives
    // "-,SIZE"; neither gives "-". The script ignores items other than REST and SIZE, so "-"
    // refuses nothing.
    std::string refused = refusals.rest ? "REST" : "-";
    if (refusals.size) refused += ",SIZE";
    // The probe and the server both use this one interpreter path.
    const std::string python = "/usr/bin/python3";
    RunOptions probe;
    probe.limit = 10s;
    // Two checks in order: the interpreter must be executable, then importing pyftpdlib must exit
    // 0 within ten seconds. A timeout also fails here, because Run then reports -1.
    if (::access(python.c_str(), X_OK) != 0 || Run({python, "-c", "import pyftpdlib"}, probe).exitCode != 0)
        throw std::runtime_error("pyftpdlib is not installed for /usr/bin/python3: install the Debian "
                                 "package python3-pyftpdlib (tools/deps.sh)");
    // The configure step is empty because every setting goes on the command line.
    process_ = StartServer(
        "pyftpdlib", folder_ / "server.log", port_, [](std::uint16_t) {},
        [&](std::uint16_t port) {
            // Arguments follow the script's order: root, port, user, password, first passive port,
            // refusals. A fresh FreePort per attempt starts the 32-port passive range, which is
            // capped below 65536.
            return std::vector<std::string>{python, "-c", kFtpScript, root, std::to_string(port),
                                            user, password, std::to_string(FreePort()), refused};
        });
}

// The script logs to stderr at DEBUG level, and ChildProcess appends stderr to server.log, so this
// file holds the FTP log.
std::string FtpServer::Log() const { return ReadFile(folder_ / "server.log"); }

}  // namespace tavrin::e2e
