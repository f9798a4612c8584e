#pragma once
// Reads the response on an HTTP connection: status line, header fields and
// a plain, close-delimited or chunked body, written to the local file as it
// arrives. It takes any slice of bytes and keeps its place between calls,
// so a header, a chunk-size line or the CR LF after a chunk may be split
// anywhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "download/Messages.h"
#include "download/TransferState.h"

namespace tavrin::download {

struct HttpResponseHead;

// What the response reader reports to the engine. Every call is synchronous.
// The sink may call the reader's Reset() from inside any call (a redirect
// restarts the transfer from inside Redirect); it must not destroy the
// reader from inside one.
class IHttpResponseSink {
public:
    virtual ~IHttpResponseSink() = default;
    // Writes body bytes at the file's current place, following the engine's
    // writing rule (reopen and retry once). False: the bytes are not in the
    // file; the reader then reports code 4 and reads no further.
    virtual bool WriteBody(const char* data, size_t size) = 0;
    // Starts the local file over; the next write lands at offset 0 (of a
    // fresh copy that replaces the file once the body is complete). False
    // as for WriteBody.
    virtual bool RestartBody() = 0;
    // type 2: a received header with the reader's remarks.
    virtual void Message(const std::string& text, int type) = 0;
    virtual void Progress(int64_t position) = 0;
    // The whole body is in the file. Reported once per response.
    virtual void Complete() = 0;
    // A 3xx answer with a Location: the engine closes the file and the
    // connection and restarts with `url` (also in CurrentURL).
    virtual void Redirect(const std::string& url) = 0;
    // The HTTP status and reason phrase of a failed answer, or one of the
    // engine's codes (ErrorCodes.h) with its text.
    virtual void Error(int code, const std::string& text) = 0;
};

class HttpResponseReader {
public:
    // A header longer than this without its closing blank line is refused
    // with code 5 ("Invalid response header!").
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    // A chunk-size line (size and extensions) longer than this is refused
    // with code 6 ("Invalid chunked data!").
    static constexpr size_t kMaxChunkLineBytes = 4096;

    // The engine sets StartOffset, Position and FileLength in `state` before
    // the response comes; the reader keeps the other transfer fields.
    HttpResponseReader(TransferState& state, IHttpResponseSink& sink, int languageId);
    HttpResponseReader(const HttpResponseReader&) = delete;
    HttpResponseReader& operator=(const HttpResponseReader&) = delete;

    // Forgets the response read so far: the next byte starts a status line.
    // For a new connection (redirect, new transfer).
    void Reset();

    // Takes the next bytes of the connection. Interim 1xx answers (except
    // 101) are skipped; 200 and 206 bodies go to the file; a 3xx with a
    // Location redirects; every other answer is an error with Position -1
    // and its body is not written. Bytes after the end of the body (beyond
    // Content-Length, chunk trailers) and after a failure are ignored.
    //
    // Code 5 with "Invalid response header!" also for a body whose
    // Content-Length fields disagree, and for a 206 whose Content-Range is
    // not the range asked for (from StartOffset to the end of the file; a
    // range that starts earlier has its repeated bytes skipped) or that
    // answers a request without a Range. Code 5 with "Unsupported transfer
    // encoding!" for a transfer coding other than chunked. A 416 to a Range
    // request whose Content-Range is "bytes */StartOffset" means the local
    // file is already whole: complete, with FileLength = Position =
    // StartOffset and nothing written.
    void Feed(const char* data, size_t size);

    // Whether the server closing the connection now ends a complete body:
    // a chunked body only after its last (size 0) chunk, a body with
    // Content-Length only when all of it came, a body without either when
    // anything is in the file (Position > 0) and, for a 206, the range's
    // last byte is in.
    bool CompleteOnClose() const;

    // Nothing more of this response will be used (complete, redirected,
    // failed); the engine may close the connection.
    bool Finished() const;

private:
    enum class Phase { Header, Body, BodyToClose, ChunkSize, ChunkData, ChunkDataEnd, Done, Failed };

    size_t ReadHeader(const char* data, size_t size);
    void TakeHeader();
    bool WholeFileIsHere(const HttpResponseHead& head);
    void BeginBody(int statusCode, const HttpResponseHead& head);
    size_t ReadBody(const char* data, size_t size);
    size_t ReadChunkSize(const char* data, size_t size);
    void TakeChunkSize();
    size_t ReadChunkData(const char* data, size_t size);
    size_t ReadChunkDataEnd(char c);
    bool Write(const char* data, size_t size);
    void Fail(int code, MsgKey key);
    void EndBody();

    TransferState& state_;
    IHttpResponseSink& sink_;
    const int languageId_;

    Phase phase_ = Phase::Header;
    uint64_t generation_ = 0;  // bumped by Reset, so a callback that resets is noticed
    std::string header_;
    std::string chunkLine_;
    int64_t bodyLeft_ = -1;    // bytes still expected of a Content-Length body; -1 without one
    int64_t chunkLeft_ = 0;    // bytes of the current chunk still expected
    int64_t skip_ = 0;         // body bytes still to drop: a 206 range began before our offset
    bool chunkCr_ = false;     // the CR after a chunk's data has come
    bool lastChunk_ = false;   // the size-0 chunk has come
    bool complete_ = false;
    bool completeReported_ = false;
    bool progressDue_ = false;
};

}  // namespace tavrin::download
