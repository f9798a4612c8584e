// TBFLinkPushSession: our own OBEX Object Push session over the byte link
// of the client (BFPushSession.h). The client holds the link and its reader;
// this session speaks OBEX on it: Connect when it opens (the phone's packet
// size becomes the client's SessionPacketSize), a Put per object, and
// Disconnect when the client closes.
#include "obex/BFOBEXClient.h"
#include "obex/BFPushSession.h"
#include "obex/OBEXPacket.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrin::obex {

using namespace tavrin::bluetooth;

namespace {

constexpr std::uint64_t kMaxObjectSize = 0xFFFFFFFFull;
// The smallest session packet that carries one byte of data.
constexpr std::uint16_t kMinSessionPacket = kDataPutOverhead + 1;
// File reads go straight into the packet; this only serves small packets.
constexpr std::size_t kFileBuffer = 64 * 1024;

// Reads an open file (the descriptor is its own) the way Put reads a stream:
// a read of at least a buffer's size goes straight to its destination, a
// smaller one through the buffer; seeks move the descriptor.
class TFileReadBuffer : public std::streambuf {
public:
    TFileReadBuffer(platform::UniqueFd fd, std::size_t bufferSize) : fd_(std::move(fd)), buffer_(bufferSize) {
        Drop();
    }
    TFileReadBuffer(const TFileReadBuffer&) = delete;
    TFileReadBuffer& operator=(const TFileReadBuffer&) = delete;

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const ssize_t n = ReadSome(buffer_.data(), buffer_.size());
        if (n <= 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

    std::streamsize xsgetn(char* out, std::streamsize count) override {
        std::streamsize done = 0;
        while (done < count) {
            if (gptr() < egptr()) {
                const std::streamsize n = std::min<std::streamsize>(count - done, egptr() - gptr());
                std::memcpy(out + done, gptr(), static_cast<std::size_t>(n));
                setg(eback(), gptr() + n, egptr());
                done += n;
                continue;
            }
            const auto rest = static_cast<std::size_t>(count - done);
            if (rest < buffer_.size()) {
                if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
                continue;
            }
            const ssize_t n = ReadSome(out + done, rest);
            if (n <= 0) break;
            done += n;
        }
        return done;
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        int whence = SEEK_SET;
        if (dir == std::ios_base::cur) {
            whence = SEEK_CUR;
            offset -= egptr() - gptr();  // the descriptor is ahead by what the buffer holds
        } else if (dir == std::ios_base::end) {
            whence = SEEK_END;
        }
        const off_t at = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
        Drop();
        return at < 0 ? pos_type(off_type(-1)) : pos_type(static_cast<off_type>(at));
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    ssize_t ReadSome(char* out, std::size_t size) {
        ssize_t n;
        do {
            n = ::read(fd_.get(), out, size);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void Drop() { setg(buffer_.data(), buffer_.data(), buffer_.data()); }

    platform::UniqueFd fd_;
    std::vector<char> buffer_;
};

class TBFLinkPushSession final : public TBFPushSession {
public:
    // Opens the client's link and connects the OBEX session on it.
    explicit TBFLinkPushSession(TBFPushHost& host) : host_(host), client_(host.Client()) {
        host_.OpenByteLink();
        Connect();
    }

    void Put(std::istream& stream, const std::string& name) override;
    void PutFile(const std::string& fileName, std::int64_t size) override;
    void Close() override { Disconnect(); }

private:
    void Connect();
    void Disconnect();
    // Sends `request`, reads the answer into `response_` and checks it (as
    // the answer that ends the object when `final`); a refusal closes the
    // client when `closeOnReject`.
    void Exchange(const std::uint8_t* request, std::size_t size, bool closeOnReject, bool final = false,
                  const std::function<void()>* meanwhile = nullptr);
    // Abort of the object under way; its answer and failures do not matter.
    void AbortQuietly();

    TBFPushHost& host_;
    TBFOBEXClient& client_;
    TBFByteArray packet_;    // the request being built; reused across packets
    TBFByteArray next_;      // the next data Put's bytes, read while the phone answers
    TBFByteArray response_;  // the last response
};

void TBFLinkPushSession::Connect() {
    try {
        client_.SendRequest(BuildConnect(client_.PacketSize()), response_);
        client_.CheckResponse(response_, kConnectHeaderStart);
        // A response without the packet size field, or with a size that
        // leaves no room for data, cannot carry a push.
        if (response_.size() < kConnectHeaderStart) throw EBFError("Invalid OBEX connect response.");
        const std::uint16_t size = ReadUInt16(response_.data() + 5);
        if (size < kMinSessionPacket) throw EBFError("Invalid OBEX packet size.");
        host_.SetPeerPacketSize(size);
    } catch (...) {
        // No Disconnect for a session that never started.
        host_.DropByteLink();
        throw;
    }
}

void TBFLinkPushSession::Disconnect() {
    // After a failed read the link is gone; nothing can be said on it.
    if (client_.ReadError()) return;
    if (client_.Transport() == atCOM && !client_.ATInitialized()) return;
    try {
        client_.SendRequest(BuildDisconnect(), response_);
    } catch (...) {
        // Disconnect problems are never reported.
    }
}

void TBFLinkPushSession::Exchange(const std::uint8_t* request, std::size_t size, bool closeOnReject, bool final,
                                  const std::function<void()>* meanwhile) {
    client_.SendRequest(request, size, response_, meanwhile);
    try {
        if (final) {
            client_.CheckFinalResponse(response_, kHeaderStart);
        } else {
            client_.CheckResponse(response_, kHeaderStart);
        }
    } catch (const EOBEXRefused&) {
        if (closeOnReject) host_.CloseQuietly();
        throw;
    }
}

void TBFLinkPushSession::AbortQuietly() {
    const TBFByteArray request = BuildAbort();
    try {
        Exchange(request.data(), request.size(), false);
    } catch (...) {
    }
}

void TBFLinkPushSession::Put(std::istream& stream, const std::string& name) {
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (end < 0 || !stream) throw EBFError("Stream read error.");
    if (static_cast<std::uint64_t>(end) > kMaxObjectSize) throw EBFError("Object too large.");
    const auto size = static_cast<std::uint32_t>(end);

    const std::string objectName = ObjectName(name);
    TBFByteArray first;
    try {
        first = BuildFirstPut(objectName, size);
    } catch (const std::length_error&) {
        throw EBFError("Object name too long.");
    }
    const std::size_t sessionSize = client_.SessionPacketSize();
    const std::size_t capacity = sessionSize - kDataPutOverhead;
    packet_.resize(sessionSize);
    next_.resize(sessionSize);
    std::uint32_t position = 0;
    // Each data Put's bytes are read from the source while the phone
    // answers the request before it, so the file's read is not part of the
    // round trip. A short read fails the object just before the Put that
    // needed those bytes, as a read at that point would.
    std::size_t ahead = 0;
    bool readFailed = false;
    const std::function<void()> readAhead = [&] {
        ahead = std::min<std::size_t>(capacity, size - position);
        stream.read(reinterpret_cast<char*>(next_.data() + kDataPutOverhead), static_cast<std::streamsize>(ahead));
        readFailed = static_cast<std::size_t>(stream.gcount()) != ahead;
    };
    Exchange(first.data(), first.size(), false, false, size > 0 ? &readAhead : nullptr);

    // The data Puts follow one another: the link stays with this thread
    // until the object's last answer.
    struct KeptLink {
        TBFOBEXClient& client;
        explicit KeptLink(TBFOBEXClient& c) : client(c) { client.KeepLink(true); }
        ~KeptLink() { client.KeepLink(false); }
        KeptLink(const KeptLink&) = delete;
        KeptLink& operator=(const KeptLink&) = delete;
    } kept(client_);
    bool aborted = false;
    while (position < size) {
        bool abort = false;
        client_.DoProgress(objectName, 1, 1, position, size, abort);
        if (abort) {
            const TBFByteArray request = BuildAbort();
            try {
                Exchange(request.data(), request.size(), false);
            } catch (const EBFError&) {
                host_.CloseQuietly();
                throw;
            }
            aborted = true;
            break;
        }
        if (readFailed) {
            // The source shrank or failed under us: the phone must not keep
            // a cut object as if it were whole.
            AbortQuietly();
            throw EBFError("Stream read error.");
        }
        const std::size_t n = ahead;
        packet_.swap(next_);
        position += static_cast<std::uint32_t>(n);
        FinishDataPut(packet_.data(), static_cast<std::uint16_t>(n));
        if (position == size) client_.DoProgress(objectName, 1, 1, size, size, abort);
        Exchange(packet_.data(), n + kDataPutOverhead, true, false, position < size ? &readAhead : nullptr);
    }
    // An accepted Abort ends the object; there is nothing to finish.
    if (aborted) return;
    // A source that was cut or written to after its last bytes were read
    // is no longer the object announced: the phone drops what it has.
    stream.clear();
    stream.seekg(0, std::ios::end);
    if (!stream || stream.tellg() != end) {
        AbortQuietly();
        throw EBFError(kObjectChangedText);
    }
    // Only the phone's success answer to the final Put means it has the
    // object.
    const TBFByteArray final = BuildFinalPut();
    Exchange(final.data(), final.size(), true, true);
}

void TBFLinkPushSession::PutFile(const std::string& fileName, std::int64_t /*size*/) {
    // The open does not wait when a FIFO has taken the name since the
    // client's check; what was opened is looked at again.
    platform::UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) platform::RaiseLastOSError(errno != 0 ? errno : EACCES);
    const int descriptor = fd.get();
    TFileReadBuffer buffer(std::move(fd), kFileBuffer);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) throw EBFError("Not a regular file.");
    std::istream file(&buffer);
    Put(file, fileName);
}

}  // namespace

std::unique_ptr<TBFPushSession> OpenLinkPushSession(TBFPushHost& host) {
    return std::make_unique<TBFLinkPushSession>(host);
}

}  // namespace tavrin::obex
