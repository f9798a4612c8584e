#include "obex/BFObjectPushClient.h"

#include "bluetooth/BFGuid.h"

#include <istream>
#include <sys/stat.h>

namespace tavrin::obex {

using namespace tavrin::bluetooth;

TBFObjectPushClient::TBFObjectPushClient(TBFClientContext context) : TBFOBEXClient(context) {
    BluetoothTransport().SetServiceUUID(OBEXObjectPushServiceClass_UUID);
}

TBFObjectPushClient::~TBFObjectPushClient() {
    // Close here, while the session's Disconnect can still reach this client.
    OnDisconnect = nullptr;
    try {
        Close();
    } catch (...) {
    }
}

void TBFObjectPushClient::InternalOpen() {
    session_.reset();
    session_ = MakePushSession(*this);
}

void TBFObjectPushClient::InternalClose() {
    if (session_) session_->Close();
    TBFOBEXClient::InternalClose();
}

void TBFObjectPushClient::CloseQuietly() {
    try {
        Close();
    } catch (...) {
    }
}

void TBFObjectPushClient::Put(std::istream* stream, const std::string& name) {
    CheckActive();
    if (stream == nullptr) return;
    session_->Put(*stream, name);
}

void TBFObjectPushClient::PutFile(const std::string& fileName) {
    CheckActive();
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) throw EBFError("File not found.");
    // Only a regular file has a size and an end: opening a FIFO waits for a
    // writer, and a device has no size to announce.
    if (!S_ISREG(info.st_mode)) throw EBFError("Not a regular file.");
    session_->PutFile(fileName, static_cast<std::int64_t>(info.st_size));
}

}  // namespace tavrin::obex
