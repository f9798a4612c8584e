#pragma once
// Certificates for the https:// tests, made with the `openssl` command once
// per test run into a scratch folder: a test CA, and server certificates
// for 127.0.0.1 and "localhost" that it signed (one valid, one whose
// validity ended in 2020, one for another name), and a server certificate
// from a second CA nobody trusts. Every key is EC P-256 (quick to make).
#include <string>

#include "tests/e2e/TestFiles.h"

namespace tavrin::e2e {

struct ServerCert {
    std::string cert, key;  // PEM files
};

class TestPki {
public:
    // The run's certificates, made at the first call (throws with openssl's
    // words when it fails).
    static const TestPki& Get();

    std::string caFile;      // the test CA's certificate: what --cacert trusts
    ServerCert good;         // DNS:localhost, IP:127.0.0.1, valid now
    ServerCert expired;      // the same names, valid only in January 2020
    ServerCert otherName;    // DNS:other.example only
    ServerCert otherCa;      // DNS:localhost, IP:127.0.0.1, from a CA that is not trusted

private:
    TestPki();
    ScratchFolder folder_;
};

}  // namespace tavrin::e2e
