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

// A decimal Content-Length of at most 18 digits (below 10^18).
std::optional<int64_t> ParseLength(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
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

bool IsChunked(const HttpResponseHead& head) {
    const std::string* coding = head.Field("transfer-encoding");
    if (coding == nullptr) return false;
    // The last coding applied decides how the body is framed.
    const std::string lower = platform::AsciiLower(*coding);
    const size_t comma = lower.rfind(',');
    std::string_view last = std::string_view(lower).substr(comma == std::string::npos ? 0 : comma + 1);
    last.remove_prefix(std::min(last.find_first_not_of(" \t"), last.size()));
    return last.substr(0, last.find_first_of(" \t;")) == "chunked";
}

}  // namespace

HttpResponseReader::HttpResponseReader(TransferState& state, IHttpResponseSink& sink, int languageId)
    : state_(state), sink_(sink), languageId_(languageId) {
    Reset();
}

void HttpResponseReader::Reset() {
    ++generation_;
    phase_ = Phase::Header;
    header_.clear();
    chunkLine_.clear();
    bodyLeft_ = -1;
    chunkLeft_ = 0;
    chunkCr_ = false;
    lastChunk_ = false;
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
    const uint64_t generation = generation_;
    progressDue_ = false;
    size_t pos = 0;
    while (pos < size && generation_ == generation && phase_ != Phase::Done && phase_ != Phase::Failed) {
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
    if (generation_ != generation || phase_ == Phase::Failed) return;

    // The progress step: after a block that wrote data or finished a header.
    if (progressDue_) {
        progressDue_ = false;
        sink_.Progress(state_.Position);
        if (generation_ != generation) return;
    }
    if (complete_ && !completeReported_) {
        completeReported_ = true;
        sink_.Complete();
    }
}

bool HttpResponseReader::CompleteOnClose() const {
    if (!state_.HeaderParsed || phase_ == Phase::Failed) return false;
    if (state_.Chunked) return lastChunk_;
    if (bodyLeft_ >= 0) return complete_;
    return state_.Position > 0;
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
    const uint64_t generation = generation_;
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

    phase_ = Phase::Done;
    state_.Position = -1;
    if (code >= 300 && code <= 399) {
        const std::string* location = head->Field("location");
        if (location != nullptr && !location->empty()) {
            state_.CurrentURL = ResolveLocation(state_.CurrentURL, *location);
            const std::string target = state_.CurrentURL;
            sink_.Message(head->Text + "\r\n", 2);
            if (generation_ != generation) return;
            sink_.Redirect(target);
            return;
        }
    }
    sink_.Message(head->Text, 2);
    if (generation_ != generation) return;
    sink_.Error(code, head->Reason);
}

void HttpResponseReader::BeginBody(int statusCode, const HttpResponseHead& head) {
    const uint64_t generation = generation_;
    const bool chunked = IsChunked(head);
    int64_t length = -1;
    if (!chunked) {
        // With chunked framing a Content-Length is meaningless and ignored.
        if (const std::string* value = head.Field("content-length")) {
            const auto parsed = ParseLength(*value);
            if (!parsed) {
                Fail(kErrBadResponse, MsgKey::BadResponse);
                return;
            }
            length = *parsed;
        }
    }

    // A 200 to a request with a Range carries the whole file: the server
    // ignored the Range, so the file is written again from its start.
    const bool resumed = statusCode == 206 && state_.StartOffset > 0;
    if (statusCode == 200 && state_.StartOffset > 0) {
        if (!sink_.RestartBody()) {
            if (generation_ == generation) Fail(kErrWriteFailed, MsgKey::WriteFailed);
            return;
        }
        if (generation_ != generation) return;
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
    state_.FileLength = length;
    if (length >= 0 && resumed) {
        const int64_t room = std::numeric_limits<int64_t>::max() - state_.StartOffset;
        state_.FileLength = length > room ? std::numeric_limits<int64_t>::max() : length + state_.StartOffset;
    }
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
    const uint64_t generation = generation_;
    if (!sink_.WriteBody(data, size)) {
        if (generation_ == generation) Fail(kErrWriteFailed, MsgKey::WriteFailed);
        return false;
    }
    if (generation_ != generation) return false;
    state_.Position += static_cast<int64_t>(size);
    progressDue_ = true;
    return true;
}

void HttpResponseReader::Fail(int code, MsgKey key) {
    const uint64_t generation = generation_;
    phase_ = Phase::Failed;
    // Bytes this block already put into the file are reported first, so the
    // last progress always matches the file.
    if (progressDue_) {
        progressDue_ = false;
        sink_.Progress(state_.Position);
        if (generation_ != generation) return;
    }
    sink_.Error(code, MessageText(key, languageId_));
}

void HttpResponseReader::EndBody() {
    complete_ = true;
    phase_ = Phase::Done;
}

}  // namespace tavrin::download
