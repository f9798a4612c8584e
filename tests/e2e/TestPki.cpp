/*
 * Builds the test certificates by running the openssl command. Get makes one TestPki on first use;
 * its constructor creates two self-signed CAs in the scratch folder and issues server certificates
 * from them. Paths are joined by plain concatenation, so `dir` must end with its separator.
 * Certificates valid from now go through `x509 -req`; the one with fixed dates goes through `ca`
 * with a generated config.
 */
#include "tests/e2e/TestPki.h"

#include <stdexcept>
#include <vector>

#include "tests/e2e/Process.h"

namespace tavrin::e2e {
namespace {

// The program path is looked up once per process. A non-zero exit throws with openssl's error
// output, and args[1] names the subcommand because the program path was put in front. Each run is
// limited to 30 seconds.
void Openssl(std::vector<std::string> args) {
    static const std::string openssl = FindProgram("openssl");
    if (openssl.empty()) throw std::runtime_error("openssl is not installed: install the Debian package openssl");
    args.insert(args.begin(), openssl);
    RunOptions options;
    options.limit = std::chrono::seconds(30);
    const RunResult r = Run(args, options);
    if (r.exitCode != 0) throw std::runtime_error("openssl " + args[1] + " failed: " + r.err);
}

// Options for every key made here: a new P-256 EC key, written unencrypted (-nodes).
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// Self-signed for ten years and marked as a critical CA whose key may sign certificates and CRLs.
void NewCa(const std::string& dir, const std::string& name, const std::string& subject) {
    std::vector<std::string> args = {"req", "-x509"};
    args.insert(args.end(), kNewKey.begin(), kNewKey.end());
    args.insert(args.end(), {"-keyout", dir + name + ".key", "-out", dir + name + ".pem", "-days", "3650", "-subj",
                             subject, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                             "keyUsage=critical,keyCertSign,cRLSign"});
    Openssl(args);
}

// A key and a signing request for `name`.
void NewRequest(const std::string& dir, const std::string& name) {
    std::vector<std::string> args = {"req", "-new"};
    args.insert(args.end(), kNewKey.begin(), kNewKey.end());
    args.insert(args.end(), {"-keyout", dir + name + ".key", "-out", dir + name + ".csr", "-subj", "/CN=" + name});
    Openssl(args);
}

std::string Extensions(const std::string& names) {
    return "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
}

// Valid for 30 days from now; -CAcreateserial makes the CA's serial file on first use.
ServerCert Sign(const std::string& dir, const std::string& name, const std::string& ca, const std::string& names) {
    NewRequest(dir, name);
    WriteFile(dir + name + ".ext", Extensions(names));
    Openssl({"x509", "-req", "-in", dir + name + ".csr", "-CA", dir + ca + ".pem", "-CAkey", dir + ca + ".key",
             "-CAcreateserial", "-out", dir + name + ".pem", "-days", "30", "-extfile", dir + name + ".ext"});
    return {dir + name + ".pem", dir + name + ".key"};
}

// `x509 -req` can only start a certificate's validity now; `ca` takes any
// start and end date.
ServerCert SignWithDates(const std::string& dir, const std::string& name, const std::string& ca,
                         const std::string& names, const std::string& start, const std::string& end) {
    NewRequest(dir, name);
    // `ca` needs an index database and a serial file. Both are reset on each call, so the
    // certificate gets serial 1000 (hex).
    WriteFile(dir + "index.txt", "");
    WriteFile(dir + "serial", "1000\n");
    // Policy "any" requires only a commonName, which NewRequest supplies; unique_subject = no lets
    // the index take repeated subjects.
    WriteFile(dir + "ca.cnf", "[ca]\ndefault_ca = test_ca\n"
                              "[test_ca]\ndatabase = " + dir + "index.txt\nnew_certs_dir = " + dir +
                                  "\nserial = " + dir + "serial\ncertificate = " + dir + ca +
                                  ".pem\nprivate_key = " + dir + ca +
                                  ".key\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                  "x509_extensions = server_ext\n"
                                  "[any]\ncommonName = supplied\n"
                                  "[server_ext]\n" + Extensions(names));
    // Dates are ASN.1 times such as 20200101000000Z; -batch skips the confirmation prompts.
    Openssl({"ca", "-config", dir + "ca.cnf", "-batch", "-notext", "-in", dir + name + ".csr", "-out",
             dir + name + ".pem", "-startdate", start, "-enddate", end});
    return {dir + name + ".pem", dir + name + ".key"};
}

}  // namespace

// A function-local static, so the certificates are made on the first call, and an exception from
// the constructor reaches that caller.
const TestPki& TestPki::Get() {
    static const TestPki pki;
    return pki;
}

TestPki::TestPki() {
    const std::string& dir = folder_.path();
    const std::string localNames = "DNS:localhost,IP:127.0.0.1";
    NewCa(dir, "ca", "/CN=Tavrin Test CA");
    NewCa(dir, "rogue-ca", "/CN=Some Other CA");
    caFile = dir + "ca.pem";
    good = Sign(dir, "good", "ca", localNames);
    otherName = Sign(dir, "other", "ca", "DNS:other.example");
    otherCa = Sign(dir, "rogue", "rogue-ca", localNames);
    expired = SignWithDates(dir, "expired", "ca", localNames, "20200101000000Z", "20200201000000Z");
}

}  // namespace tavrin::e2e
