// links: tavrin_download
// Feeds one HTTP response to the response reader twice: cut into blocks
// chosen by the input's first bytes, and whole. The file bytes, the events
// (progress apart) and the final transfer state must be the same, and the
// file must always hold Position bytes.
//
// Input: byte 0 = flags (bits 0-2: number of cuts, bit 3: resume from
// offset 4 of a file holding "0123"), then two bytes per cut (block size,
// little-endian), then the response bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/HttpResponse.h"

namespace {

using tavrin::download::DownloadError;
using tavrin::download::ErrorText;
using tavrin::download::HttpResponseReader;
using tavrin::download::IHttpResponseSink;
using tavrin::download::TransferState;

// Progress is dropped because how often it fires depends on where the cuts fall. Every other
// callback becomes one text line in events, so the two runs can be compared as plain strings.
class RecordingSink : public IHttpResponseSink {
public:
    bool WriteBody(const char* data, size_t size) override {
        file.append(data, size);
        return true;
    }
    // Clearing drops the bytes written so far, the resumed "0123" included. The logged restart
    // means both runs must restart at the same point in the event order.
    bool RestartBody() override {
        file.clear();
        events += "restart\n";
        return true;
    }
    void Message(const std::string& text, int type) override {
        events += "msg" + std::to_string(type) + ":" + text + "\n";
    }
    void Progress(int64_t) override {}
    void Complete() override { events += "complete\n"; }
    void Redirect(const std::string& url) override { events += "redirect:" + url + "\n"; }
    // The text is read for language 1033, the same number the reader is built with, so the wording
    // of each error is compared as well as its number.
    void Error(const DownloadError& error) override {
        events += "error:" + std::to_string(error.Number()) + ":" + ErrorText(error, 1033) + "\n";
    }

    std::string file;
    std::string events;
};

struct Result {
    RecordingSink sink;
    TransferState state;
    bool completeOnClose = false;
    bool finished = false;
};

// The resume file and its offsets must be set before the reader is constructed over the state. The
// URL and name are fixed so both runs start alike.
void Run(Result& r, bool resume, const uint8_t* data, size_t size, const std::vector<size_t>& blocks) {
    if (resume) {
        r.state.StartOffset = 4;
        r.state.Position = 4;
        r.sink.file = "0123";
    }
    r.state.CurrentURL = "http://example.com/dir/file.bin";
    r.state.ContentFilename = "file.bin";
    HttpResponseReader reader(r.state, r.sink, 1033);
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t pos = 0;
    for (const size_t block : blocks) {
        // Blocks are clamped to what is left. With 10 bytes and blocks 4 and 8, Feed gets 4 then
        // 6. A block of 0 feeds an empty slice.
        const size_t n = block < size - pos ? block : size - pos;
        reader.Feed(bytes + pos, n);
        pos += n;
        // Checked after every block, so a mismatch shows the cut that caused it. A negative
        // Position skips the check.
        if (r.state.Position >= 0 && r.sink.file.size() != static_cast<size_t>(r.state.Position)) {
            std::fprintf(stderr, "file holds %zu bytes, Position is %lld\n", r.sink.file.size(),
                         static_cast<long long>(r.state.Position));
            std::abort();
        }
    }
    // Bytes left after the last cut go in one call. The whole run passes no blocks, so it feeds
    // everything here.
    if (pos < size) reader.Feed(bytes + pos, size - pos);
    r.completeOnClose = reader.CompleteOnClose();
    r.finished = reader.Finished();
}

bool SameState(const TransferState& a, const TransferState& b) {
    return a.StartOffset == b.StartOffset && a.Position == b.Position && a.FileLength == b.FileLength &&
           a.ChunkTotal == b.ChunkTotal && a.ChunkLeft == b.ChunkLeft && a.Chunked == b.Chunked &&
           a.HeaderReceived == b.HeaderReceived && a.HeaderParsed == b.HeaderParsed &&
           a.ContentFilename == b.ContentFilename && a.LastModified == b.LastModified && a.CurrentURL == b.CurrentURL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // For example, flags 0x0B mean three cuts and a resume.
    const unsigned cuts = data[0] & 7;
    const bool resume = (data[0] & 8) != 0;
    size_t pos = 1;
    std::vector<size_t> blocks;
    // Cuts stop early when fewer than two bytes remain. The bytes 0x10 0x01 give a block of 272.
    for (unsigned i = 0; i < cuts && pos + 2 <= size; ++i, pos += 2)
        blocks.push_back(static_cast<size_t>(data[pos]) | static_cast<size_t>(data[pos + 1]) << 8);
    data += pos;
    size -= pos;

    // Each run gets its own Result, so no sink or state carries over from the split run to the
    // whole one.
    Result split, whole;
    Run(split, resume, data, size, blocks);
    Run(whole, resume, data, size, {});

    if (split.sink.file != whole.sink.file || split.sink.events != whole.sink.events ||
        !SameState(split.state, whole.state) || split.completeOnClose != whole.completeOnClose ||
        split.finished != whole.finished) {
        std::fprintf(stderr, "split feed differs from whole feed\nsplit events:\n%s\nwhole events:\n%s\n",
                     split.sink.events.c_str(), whole.sink.events.c_str());
        std::abort();
    }
    return 0;
}
