#include "download/HttpResponse.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "download/ErrorCodes.h"
#include "download/HttpHeader.h"
#include "download/Url.h"
#include "platform/Hex.h"
#include "platform/Text.h"

namespace tavrin::download {

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::min<int64_t>(v, kInt32Max));
}

// Calls `take` with every element of the comma-separated lists of all
// fields of that name, trimmed; empty elements are skipped. Stops and
// returns false as soon as `take` does.
template <typename Take>
bool EachListElement(const HttpResponseHead& head, std::string_view name, Take take) {
    for (const auto& [fieldName, value] : head.Fields) {
        if (!platform::EqualsNoCase(fieldName, name)) continue;
        std::string_view rest = value;
        while (true) {
            const size_t comma = rest.find(',');
            const std::string_view element = TrimBlanks(rest.substr(0, comma));
            if (!element.empty() && !take(element)) return false;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return true;
}

// The body length the Content-Length fields announce: -1 without one.
// Several fields (or a list in one) must all name the same number: two
// different lengths make the message invalid (RFC 9110 8.6), and so does
// one that is not a number.
std::optional<int64_t> AnnouncedLength(const HttpResponseHead& head) {
    int64_t length = -1;
    const bool valid = EachListElement(head, "content-length", [&](std::string_view element) {
        const auto parsed = Decimal(element);
        if (!parsed || (length >= 0 && *parsed != length)) return false;
        length = *parsed;
        return true;
    });
    if (!valid) return std::nullopt;
    if (length < 0 && head.Field("content-length") != nullptr) return std::nullopt;  // present but empty
    return length;
}

using platform::HexValue;

// "1a2b", "1a2b;name=value", "1a2b ; ext": hex digits, optional blanks,
// then the end or ";" and extensions (ignored). At most 15 significant
// digits, so the size stays far below the 64-bit limit.
std::optional<int64_t> ParseChunkSize(std::string_view line) {
    size_t i = 0;
    int64_t value = 0;
    int significant = 0;
    for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
        if (value != 0 || line[i] != '0') ++significant;
        if (significant > 15) return std::nullopt;
        value = value * 16 + HexValue(line[i]);
    }
    if (i == 0) return std::nullopt;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] != ';') return std::nullopt;
    return value;
}

enum class BodyCoding { None, Chunked, Unsupported };

// The transfer codings of the body. We decode "chunked" only (and never
// ask for another one); a body with any other coding (gzip, compress,
// deflate, chunked twice) would be saved still encoded, so it is refused.
// "identity", which older servers send to mean no coding, is no coding.
BodyCoding TransferCoding(const HttpResponseHead& head) {
    bool chunked = false;
    const bool known = EachListElement(head, "transfer-encoding", [&](std::string_view element) {
        const std::string coding = platform::AsciiLower(TrimBlanks(element.substr(0, element.find(';'))));
        if (coding == "identity") return true;
        if (coding != "chunked" || chunked) return false;
        chunked = true;
        return true;
    });
    if (!known) return BodyCoding::Unsupported;
    return chunked ? BodyCoding::Chunked : BodyCoding::None;
}

}  // namespace

HttpResponseReader::HttpResponseReader(TransferState& state, IHttpResponseSink& sink, int languageId)
    : state_(state), sink_(sink), languageId_(languageId) {
    Reset();
}

void HttpResponseReader::Reset() {
    phase_ = Phase::Header;
    header_.clear();
    chunkLine_.clear();
    bodyLeft_ = -1;
    chunkLeft_ = 0;
    chunkCr_ = false;
    lastChunk_ = false;
    skip_ = 0;
    complete_ = false;
    completeReported_ = false;
    progressDue_ = false;
    state_.HeaderReceived = false;
    state_.HeaderParsed = false;
    state_.Chunked = false;
    state_.ChunkTotal = 0;
    state_.ChunkLeft = 0;
}

void HttpResponseReader::Feed(const char* data, size_t size) {
    progressDue_ = false;
    size_t pos = 0;
    while (pos < size && phase_ != Phase::Done && phase_ != Phase::Failed) {
        const char* at = data + pos;
        const size_t left = size - pos;
        switch (phase_) {
            case Phase::Header: pos += ReadHeader(at, left); break;
            case Phase::Body:
            case Phase::BodyToClose: pos += ReadBody(at, left); break;
            case Phase::ChunkSize: pos += ReadChunkSize(at, left); break;
            case Phase::ChunkData: pos += ReadChunkData(at, left); break;
            case Phase::ChunkDataEnd: pos += ReadChunkDataEnd(*at); break;
            case Phase::Done:
            case Phase::Failed: pos = size; break;
        }
    }
    if (phase_ == Phase::Failed) return;

    // The progress step: after a block that wrote data or finished a header.
    if (progressDue_) {
        progressDue_ = false;
        sink_.Progress(state_.Position);
    }
    if (complete_ && !completeReported_) {
        completeReported_ = true;
        sink_.Complete();
    }
}

bool HttpResponseReader::CompleteOnClose() const {
    if (!state_.HeaderParsed || phase_ == Phase::Failed) return false;
    if (complete_) return true;
    if (state_.Chunked) return lastChunk_;
    if (bodyLeft_ >= 0) return false;
    // Without a length the close ends the body, unless a 206 named its end.
    return state_.Position > 0 && (state_.FileLength < 0 || state_.Position >= state_.FileLength);
}

bool HttpResponseReader::Finished() const {
    return phase_ == Phase::Done || phase_ == Phase::Failed;
}

size_t HttpResponseReader::ReadHeader(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // Blank lines before a status line (left over from a previous
        // answer, or sent by a sloppy server) are no header.
        if (header_.empty() && (c == '\r' || c == '\n')) continue;
        header_ += c;
        if (c == '\n') {
            const size_t n = header_.size();
            const bool blankLine = (n >= 2 && header_[n - 2] == '\n') ||
                                   (n >= 3 && header_[n - 2] == '\r' && header_[n - 3] == '\n');
            if (blankLine) {
                TakeHeader();
                return i + 1;
            }
        }
        if (header_.size() > kMaxHeaderBytes) {
            header_.clear();
            Fail(kErrBadResponse, MsgKey::BadResponse);
            return i + 1;
        }
    }
    return size;
}

void HttpResponseReader::TakeHeader() {
    std::string text = std::move(header_);
    header_.clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

    const auto head = ParseResponseHead(text);
    if (!head) {
        Fail(kErrBadResponse, MsgKey::BadResponse);
        return;
    }
    const int code = head->StatusCode;
    if (code >= 100 && code <= 199 && code != 101) {
        // An interim answer ("100 Continue"); the real one follows.
        state_.HeaderReceived = false;
        return;
    }
    state_.HeaderReceived = true;

    if (code == 200 || code == 206) {
        BeginBody(code, *head);
        return;
    }

    if (code == 416 && WholeFileIsHere(*head)) return;

    phase_ = Phase::Done;
    state_.Position = -1;
    if (code >= 300 && code <= 399) {
        const std::string* location = head->Field("location");
        if (location != nullptr && !location->empty()) {
            state_.CurrentURL = ResolveLocation(state_.CurrentURL, *location);
            const std::string target = state_.CurrentURL;
            sink_.Message(head->Text + "\r\n", 2);
            sink_.Redirect(target);
            return;
        }
    }
    sink_.Message(head->Text, 2);
    sink_.Error(DownloadError::HttpStatus(code, MsgKey::PeerText, head->Reason));
}

// A 416 to our Range whose Content-Range says "bytes */SIZE" with SIZE
// the offset we asked from: the local file already holds every byte, so
// the transfer is complete without a body.
bool HttpResponseReader::WholeFileIsHere(const HttpResponseHead& head) {
    if (state_.StartOffset <= 0) return false;
    const std::string* value = head.Field("content-range");
    const auto range = value != nullptr ? ParseContentRange(*value) : std::nullopt;
    if (!range || range->First >= 0 || range->Total != state_.StartOffset) return false;
    state_.HeaderParsed = true;
    state_.FileLength = state_.StartOffset;
    state_.Position = state_.StartOffset;
    EndBody();
    progressDue_ = true;
    sink_.Message(head.Text + "\r\n", 2);
    return true;
}

void HttpResponseReader::BeginBody(int statusCode, const HttpResponseHead& head) {
    const BodyCoding coding = TransferCoding(head);
    if (coding == BodyCoding::Unsupported) {
        Fail(kErrBadResponse, MsgKey::UnsupportedCoding);
        return;
    }
    const bool chunked = coding == BodyCoding::Chunked;
    int64_t length = -1;
    if (!chunked) {
        // With chunked framing a Content-Length is meaningless and ignored.
        const auto announced = AnnouncedLength(head);
        if (!announced) {
            Fail(kErrBadResponse, MsgKey::BadResponse);
            return;
        }
        length = *announced;
    }

    // A 206 must carry the range we asked for: from StartOffset to the end
    // of the file. One that starts earlier repeats bytes we have (they are
    // skipped); any other (a later start, a piece short of the end, a length
    // that disagrees, no Range asked at all) would put the wrong bytes at
    // the wrong place.
    int64_t rangeEnd = -1;
    skip_ = 0;
    if (statusCode == 206) {
        const std::string* value = head.Field("content-range");
        const auto range = value != nullptr ? ParseContentRange(*value) : std::nullopt;
        const int64_t want = state_.StartOffset;
        if (want <= 0 || !range || range->First < 0 || range->First > want || range->Last + 1 < want ||
            (range->Total >= 0 && range->Last + 1 != range->Total) ||
            (length >= 0 && length != range->Last - range->First + 1)) {
            Fail(kErrBadResponse, MsgKey::BadResponse);
            return;
        }
        skip_ = want - range->First;
        rangeEnd = range->Last + 1;
    }

    // A 200 to a request with a Range carries the whole file: the server
    // ignored the Range, so the file is written again from its start.
    if (statusCode == 200 && state_.StartOffset > 0) {
        if (!sink_.RestartBody()) {
            Fail(kErrWriteFailed, MsgKey::WriteFailed);
            return;
        }
        state_.Position = 0;
        state_.StartOffset = 0;
    }

    state_.LastModified.clear();
    if (const std::string* value = head.Field("last-modified")) state_.LastModified = *value;
    if (const std::string* value = head.Field("content-disposition")) {
        if (auto name = DispositionFilename(*value)) state_.ContentFilename = std::move(*name);
    }
    state_.Chunked = chunked;
    state_.ChunkTotal = 0;
    state_.ChunkLeft = 0;
    state_.FileLength = statusCode == 206 ? rangeEnd : length;
    state_.HeaderParsed = true;

    bodyLeft_ = length;
    phase_ = chunked ? Phase::ChunkSize : length >= 0 ? Phase::Body : Phase::BodyToClose;
    if (length == 0) EndBody();
    progressDue_ = true;
    sink_.Message(head.Text + "\r\n" + MessageText(MsgKey::Downloading, languageId_) + "\r\n", 2);
}

size_t HttpResponseReader::ReadBody(const char* data, size_t size) {
    size_t take = size;
    if (phase_ == Phase::Body) take = static_cast<size_t>(std::min<int64_t>(bodyLeft_, static_cast<int64_t>(size)));
    if (take > 0 && !Write(data, take)) return size;
    if (phase_ == Phase::Body) {
        bodyLeft_ -= static_cast<int64_t>(take);
        if (bodyLeft_ == 0) EndBody();
    }
    return take;
}

size_t HttpResponseReader::ReadChunkSize(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            TakeChunkSize();
            return i + 1;
        }
        chunkLine_ += data[i];
        if (chunkLine_.size() > kMaxChunkLineBytes) {
            Fail(kErrBadChunk, MsgKey::BadChunk);
            return i + 1;
        }
    }
    return size;
}

void HttpResponseReader::TakeChunkSize() {
    std::string_view line = chunkLine_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto chunkSize = ParseChunkSize(line);
    chunkLine_.clear();
    if (!chunkSize) {
        Fail(kErrBadChunk, MsgKey::BadChunk);
        return;
    }
    if (*chunkSize == 0) {
        // The last chunk: what follows (trailer fields) is not needed.
        lastChunk_ = true;
        state_.ChunkLeft = 0;
        state_.FileLength = state_.Position;
        EndBody();
        return;
    }
    chunkLeft_ = *chunkSize;
    state_.ChunkTotal = Clamp32(static_cast<int64_t>(state_.ChunkTotal) + *chunkSize);
    state_.ChunkLeft = Clamp32(chunkLeft_);
    phase_ = Phase::ChunkData;
}

size_t HttpResponseReader::ReadChunkData(const char* data, size_t size) {
    const auto take = static_cast<size_t>(std::min<int64_t>(chunkLeft_, static_cast<int64_t>(size)));
    if (!Write(data, take)) return size;
    chunkLeft_ -= static_cast<int64_t>(take);
    state_.ChunkLeft = Clamp32(chunkLeft_);
    if (chunkLeft_ == 0) {
        phase_ = Phase::ChunkDataEnd;
        chunkCr_ = false;
    }
    return take;
}

// The CR LF (or a bare LF) after a chunk's data; anything else means the
// chunk sizes and the data disagree.
size_t HttpResponseReader::ReadChunkDataEnd(char c) {
    if (c == '\r' && !chunkCr_) {
        chunkCr_ = true;
    } else if (c == '\n') {
        phase_ = Phase::ChunkSize;
    } else {
        Fail(kErrBadChunk, MsgKey::BadChunk);
    }
    return 1;
}

bool HttpResponseReader::Write(const char* data, size_t size) {
    if (skip_ > 0) {
        // Bytes of a 206 range before our offset: the file has them already.
        const auto n = static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(size)));
        skip_ -= static_cast<int64_t>(n);
        data += n;
        size -= n;
        if (size == 0) return true;
    }
    if (!sink_.WriteBody(data, size)) {
        Fail(kErrWriteFailed, MsgKey::WriteFailed);
        return false;
    }
    state_.Position += static_cast<int64_t>(size);
    progressDue_ = true;
    return true;
}

void HttpResponseReader::Fail(int engineCode, MsgKey key) {
    phase_ = Phase::Failed;
    // Bytes this block already put into the file are reported first, so the
    // last progress always matches the file.
    if (progressDue_) {
        progressDue_ = false;
        sink_.Progress(state_.Position);
    }
    sink_.Error(DownloadError::Engine(engineCode, key));
}

void HttpResponseReader::EndBody() {
    complete_ = true;
    phase_ = Phase::Done;
}

}  // namespace tavrin::download
