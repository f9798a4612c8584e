// TBFObexdPushSession: Object Push through obexd, for a radio whose stack
// runs OBEX itself (BlueZ). The obexd session (TBFObexdSession, of the BlueZ
// backend folder bluetooth/bluez/) is this object's own; it lives on a session-bus connection of the thread that
// opened the client, which also sends and closes.
//
// Open stops the inquiries through the client's stack access (an inquiry on the radio slows the
// connect down or makes it fail), pairs the device when the client's context
// has an authenticator, and creates the obexd session from the radio to the
// phone within ConnectTimeOut. PutFile hands the file's absolute path to
// obexd, which opens it and names the object after it (without the byte
// path's name decoding); a file whose size moved meanwhile was not sent as
// it was. A failure that ended the obexd session (a stall, obexd leaving)
// closes the client; a declined or failed transfer keeps the session for
// the next file, as a refused first Put keeps the OBEX session.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFAuthenticator.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/bluez/BFObexdSession.h"
#include "obex/BFOBEXClient.h"
#include "obex/BFPushSession.h"
#include "obex/OBEXPacket.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace tavrin::obex {

using namespace tavrin::bluetooth;

namespace {

// "00:11:22:33:44:55" from the system's "(00:11:22:33:44:55)".
std::string BareAddress(const std::string& text) {
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') return text.substr(1, text.size() - 2);
    return text;
}

class TBFObexdPushSession final : public TBFPushSession {
public:
    explicit TBFObexdPushSession(TBFPushHost& host) : host_(host), client_(host.Client()) {
        const TBFBluetoothClientTransport& bt = client_.BluetoothTransport();
        const TBFBluetoothAddress address = StringToBluetoothAddress(bt.Address());
        if (const TBFAPI* api = client_.Context().API) StopSearches(*api);
        if (TBFAuthenticator* authenticator = client_.Context().Authenticator) authenticator->Pair(address);
        const std::string source = bt.Radio() != nullptr ? BareAddress(bt.Radio()->Address) : std::string();
        session_ = std::make_unique<bluez::TBFObexdSession>(BareAddress(bt.Address()), source, client_.ConnectTimeOut());
    }

    void Put(std::istream&, const std::string&) override { throw EBFError("Only files can be sent through obexd."); }

    void PutFile(const std::string& fileName, std::int64_t size) override {
        Send(fileName, size);
        struct stat after {};
        if (::stat(fileName.c_str(), &after) != 0 || after.st_size != size) throw EBFError(kObjectChangedText);
    }

    void Close() override {
        if (session_) session_->Close();
        session_.reset();
    }

private:
    void Send(const std::string& fileName, std::int64_t size) {
        // obexd opens the file itself, from its own working folder.
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
        if (error) throw EBFError("File not found.");
        const std::string objectName = ObjectName(fileName);
        try {
            session_->SendFile(absolute.lexically_normal().string(), size, client_.ReadTimeOut(),
                               [&](std::int64_t position, std::int64_t total, bool& abort) {
                                   client_.DoProgress(objectName, 1, 1, position, total, abort);
                               });
        } catch (...) {
            // A session the failure ended leaves nothing to send the next
            // file on.
            if (!session_->IsOpen()) host_.CloseQuietly();
            throw;
        }
    }

    TBFPushHost& host_;
    TBFOBEXClient& client_;
    std::unique_ptr<bluez::TBFObexdSession> session_;
};

}  // namespace

std::unique_ptr<TBFPushSession> OpenObexdPushSession(TBFPushHost& host) {
    return std::make_unique<TBFObexdPushSession>(host);
}

}  // namespace tavrin::obex
