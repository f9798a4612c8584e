#include "obex/BFObjectPushClient.h"

#include "bluetooth/BFGuid.h"
#include "obex/OBEXPacket.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace tavrin::obex {

using namespace tavrin::bluetooth;

namespace {

constexpr std::uint64_t kMaxObjectSize = 0xFFFFFFFFull;
// The smallest session packet that carries one byte of data.
constexpr std::uint16_t kMinSessionPacket = kDataPutOverhead + 1;
// File reads go straight into the packet; this only serves small packets.
constexpr std::size_t kFileBuffer = 64 * 1024;

}  // namespace

TBFObjectPushClient::TBFObjectPushClient(TBFClientContext context) : TBFOBEXClient(context) {
    BluetoothTransport().SetServiceUUID(OBEXObjectPushServiceClass_UUID);
}

TBFObjectPushClient::~TBFObjectPushClient() {
    // Close here, while the Disconnect of this class still exists.
    OnDisconnect = nullptr;
    try {
        Close();
    } catch (...) {
    }
}

void TBFObjectPushClient::InternalOpen() {
    TBFOBEXClient::InternalOpen();
    Connect();
}

void TBFObjectPushClient::InternalClose() {
    Disconnect();
    TBFOBEXClient::InternalClose();
}

void TBFObjectPushClient::Connect() {
    try {
        Write(BuildConnect(PacketSize()));
        ReadPacket(response_);
        CheckResponse(response_, kConnectHeaderStart);
        // A response without the packet size field, or with a size that
        // leaves no room for data, cannot carry a push.
        if (response_.size() < kConnectHeaderStart) throw EBFError("Invalid OBEX connect response.");
        const std::uint16_t size = ReadUInt16(response_.data() + 5);
        if (size < kMinSessionPacket) throw EBFError("Invalid OBEX packet size.");
        SetSessionPacketSize(size);
    } catch (...) {
        // No Disconnect for a session that never started.
        TBFOBEXClient::InternalClose();
        throw;
    }
}

void TBFObjectPushClient::Disconnect() {
    // After a failed read the link is gone; nothing can be said on it.
    if (ReadError()) return;
    if (Transport() == atCOM && !ATInitialized()) return;
    try {
        Write(BuildDisconnect());
        ReadPacket(response_);
    } catch (...) {
        // Disconnect problems are never reported.
    }
}

void TBFObjectPushClient::CloseQuietly() {
    try {
        Close();
    } catch (...) {
    }
}

void TBFObjectPushClient::Exchange(const std::uint8_t* request, std::size_t size, bool closeOnReject) {
    Write(request, size);
    ReadPacket(response_);
    try {
        CheckResponse(response_, kHeaderStart);
    } catch (const EBFError&) {
        if (closeOnReject) CloseQuietly();
        throw;
    }
}

void TBFObjectPushClient::Put(std::istream* stream, const std::string& name) {
    CheckActive();
    if (stream == nullptr) return;
    stream->clear();
    stream->seekg(0, std::ios::end);
    const std::streamoff end = stream->tellg();
    stream->seekg(0, std::ios::beg);
    if (end < 0 || !*stream) throw EBFError("Stream read error.");
    if (static_cast<std::uint64_t>(end) > kMaxObjectSize) throw EBFError("Object too large.");
    const auto size = static_cast<std::uint32_t>(end);

    TBFByteArray first;
    try {
        first = BuildFirstPut(name, size);
    } catch (const std::length_error&) {
        throw EBFError("Object name too long.");
    }
    Exchange(first.data(), first.size(), false);

    const std::size_t sessionSize = SessionPacketSize();
    const std::size_t capacity = sessionSize - kDataPutOverhead;
    packet_.resize(sessionSize);
    std::uint32_t position = 0;
    bool aborted = false;
    while (position < size) {
        bool abort = false;
        DoProgress(name, 1, 1, position, size, abort);
        if (abort) {
            const TBFByteArray request = BuildAbort();
            try {
                Exchange(request.data(), request.size(), false);
            } catch (const EBFError&) {
                CloseQuietly();
                throw;
            }
            aborted = true;
            break;
        }
        const std::size_t n = std::min<std::size_t>(capacity, size - position);
        stream->read(reinterpret_cast<char*>(packet_.data() + kDataPutOverhead), static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(stream->gcount()) != n) {
            // The source shrank or failed under us: the phone must not keep
            // a cut object as if it were whole.
            const TBFByteArray request = BuildAbort();
            try {
                Exchange(request.data(), request.size(), false);
            } catch (...) {
            }
            throw EBFError("Stream read error.");
        }
        position += static_cast<std::uint32_t>(n);
        FinishDataPut(packet_.data(), static_cast<std::uint16_t>(n));
        if (position == size) DoProgress(name, 1, 1, size, size, abort);
        Exchange(packet_.data(), n + kDataPutOverhead, true);
    }
    // An accepted Abort ends the object; there is nothing to finish.
    if (aborted) return;
    const TBFByteArray final = BuildFinalPut();
    Exchange(final.data(), final.size(), true);
}

void TBFObjectPushClient::PutFile(const std::string& fileName) {
    CheckActive();
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) throw EBFError("File not found.");
    std::vector<char> buffer(kFileBuffer);
    std::ifstream file;
    file.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    file.open(fileName, std::ios::binary);
    if (!file) platform::RaiseLastOSError(errno != 0 ? errno : EACCES);
    const std::size_t slash = fileName.find_last_of('/');
    Put(&file, slash == std::string::npos ? fileName : fileName.substr(slash + 1));
}

}  // namespace tavrin::obex
