#include "download/HttpResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace tavrin::download {
namespace {

// Records what the reader does: file bytes, events in order (progress
// apart, since how often it comes depends on how the bytes were split).
class Recorder : public IHttpResponseSink {
public:
    bool WriteBody(const char* data, size_t size) override {
        if (failWrites) return false;
        file.append(data, size);
        return true;
    }
    bool RestartBody() override {
        file.clear();
        events.push_back("restart");
        return true;
    }
    void Message(const std::string& text, int type) override {
        events.push_back("msg" + std::to_string(type) + ":" + text);
    }
    void Progress(int64_t position) override { progress.push_back(position); }
    void Complete() override { events.push_back("complete"); }
    void Redirect(const std::string& url) override {
        events.push_back("redirect:" + url);
        if (onRedirect) onRedirect();
    }
    void Error(int code, const std::string& text) override {
        events.push_back("error:" + std::to_string(code) + ":" + text);
    }

    std::string file;
    std::vector<std::string> events;
    std::vector<int64_t> progress;
    bool failWrites = false;
    std::function<void()> onRedirect;
};

const std::string kUrl = "http://example.com/dl/song.bin";

struct Outcome {
    std::string file;
    std::vector<std::string> events;
    TransferState state;
    bool completeOnClose = false;
    std::vector<int64_t> progress;
};

// Feeds `response` in blocks of the given sizes (the rest as one block).
Outcome FeedResponse(const std::string& response, int64_t startOffset, const std::string& initialFile,
            const std::vector<size_t>& blocks = {}) {
    TransferState state;
    state.StartOffset = startOffset;
    state.Position = startOffset;
    state.ContentFilename = "song.bin";
    state.CurrentURL = kUrl;
    Recorder sink;
    sink.file = initialFile;
    HttpResponseReader reader(state, sink, 1033);
    size_t pos = 0;
    for (size_t n : blocks) {
        n = std::min(n, response.size() - pos);
        reader.Feed(response.data() + pos, n);
        pos += n;
    }
    if (pos < response.size()) reader.Feed(response.data() + pos, response.size() - pos);
    return {sink.file, sink.events, state, reader.CompleteOnClose(), sink.progress};
}

std::string Downloading(const std::string& header) {
    return "msg2:" + header + "\r\nDownloading...\r\n";
}

struct ResponseCase {
    const char* name;
    std::string header;  // status line and fields, without the closing blank line
    std::string body;    // bytes after the blank line
    std::vector<std::string> events;
    std::string file;
    int64_t position;
    int64_t fileLength;
    bool completeOnClose;
    int64_t startOffset = 0;
    std::string initialFile = "";
    std::string contentFilename = "song.bin";
    std::string lastModified = "";
    std::string currentUrl = kUrl;

    std::string Response() const { return header + "\r\n\r\n" + body; }
};

std::vector<ResponseCase> Cases() {
    std::vector<ResponseCase> cases;
    auto add = [&](ResponseCase c) { cases.push_back(std::move(c)); };
    std::string h;

    h = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLast-Modified:  Wed, 15 Nov 1995 06:25:24 GMT ";
    add({"length; bytes beyond it are not written", h, "helloEXTRA", {Downloading(h), "complete"}, "hello", 5, 5, true,
         0, "", "song.bin", "Wed, 15 Nov 1995 06:25:24 GMT"});

    h = "HTTP/1.1 200 OK\r\nContent-Length: 0";
    add({"empty body is complete at once", h, "", {Downloading(h), "complete"}, "", 0, 0, true});

    h = "HTTP/1.0 200 OK\r\nServer: t";
    add({"no length: body until close", h, "abcdef", {Downloading(h)}, "abcdef", 6, -1, true});

    h = "HTTP/1.1 200 OK\r\nContent-Length: 10";
    add({"length not reached", h, "abc", {Downloading(h)}, "abc", 3, 10, false});

    h = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3";
    add({"chunked with extensions and trailer", h,
         "4;name=value\r\nWiki\r\n5 ; x\r\npedia\r\n00E\r\n in\r\n\r\nchunks.\r\n0;last\r\nExpires: never\r\n\r\njunk",
         {Downloading(h), "complete"}, "Wikipedia in\r\n\r\nchunks.", 23, 23, true});

    h = "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked";
    add({"chunked with bare LF line ends", h, "3\nabc\n0\n\n", {Downloading(h), "complete"}, "abc", 3, 3, true});

    h = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked";
    add({"chunked cut at a chunk boundary", h, "4\r\nWiki\r\n", {Downloading(h)}, "Wiki", 4, -1, false});
    add({"chunked cut inside a chunk", h, "8\r\nWiki", {Downloading(h)}, "Wiki", 4, -1, false});
    add({"malformed chunk size", h, "4\r\nWiki\r\nzz\r\npedia\r\n0\r\n\r\n",
         {Downloading(h), "error:6:Invalid chunked data!"}, "Wiki", 4, -1, false});
    add({"chunk longer than its size", h, "3\r\nabcX\r\n0\r\n\r\n", {Downloading(h), "error:6:Invalid chunked data!"},
         "abc", 3, -1, false});
    add({"chunk size too large", h, "1000000000000000\r\n", {Downloading(h), "error:6:Invalid chunked data!"}, "", 0,
         -1, false});

    h = "HTTP/1.1 200 OK\r\nContent-Length: 3";
    add({"100 Continue then 200", h, "abc",
         {Downloading(h), "complete"}, "abc", 3, 3, true});
    cases.back().header = "HTTP/1.1 100 Continue\r\n\r\n" + h;

    h = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-7/8\r\nContent-Length: 3";
    add({"206 appends at the resume offset", h, "567", {Downloading(h), "complete"}, "01234567", 8, 8, true, 5,
         "01234"});

    h = "HTTP/1.1 200 OK\r\nContent-Length: 8";
    add({"200 to a resume request rewrites the file", h, "ABCDEFGH", {"restart", Downloading(h), "complete"},
         "ABCDEFGH", 8, 8, true, 5, "01234"});

    // A 206 is checked against the Range we asked for (bytes=5-).
    const std::string badHeader = "error:5:Invalid response header!";
    h = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-7/8\r\nContent-Length: 8";
    add({"206 from an earlier offset: the bytes we have are skipped", h, "xxxxx567", {Downloading(h), "complete"},
         "01234567", 8, 8, true, 5, "01234"});
    h = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-7/8\r\nTransfer-Encoding: chunked";
    add({"chunked 206 from an earlier offset", h, "2\r\nxx\r\n3\r\n567\r\n0\r\n\r\n", {Downloading(h), "complete"},
         "01234567", 8, 8, true, 5, "01234"});
    for (const std::string& fields : {std::string("Content-Range: bytes 6-7/8\r\nContent-Length: 2"),  // later start
                                      std::string("Content-Range: bytes 5-6/8\r\nContent-Length: 2"),  // short of the end
                                      std::string("Content-Range: bytes 5-7/8\r\nContent-Length: 4"),  // length disagrees
                                      std::string("Content-Range: bytes 5-7/*\r\nContent-Length: 4"),
                                      std::string("Content-Range: items 5-7/8\r\nContent-Length: 3"),
                                      std::string("Content-Length: 3")}) {                               // no range
        h = "HTTP/1.1 206 Partial Content\r\n" + fields;
        add({"206 with another range", h, "567", {badHeader}, "01234", 5, -1, false, 5, "01234"});
    }
    h = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2/3\r\nContent-Length: 3";
    add({"206 to a request without Range", h, "abc", {badHeader}, "", 0, -1, false});

    // 416 with "bytes */5" to bytes=5-: the five bytes we have are the file.
    h = "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */5\r\nContent-Length: 9";
    add({"416 for a file we have whole", h, "no range!", {"msg2:" + h + "\r\n", "complete"}, "01234", 5, 5, true, 5,
         "01234"});
    h = "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */4\r\nContent-Length: 9";
    add({"416 for a shorter file stays an error", h, "no range!",
         {"msg2:" + h, "error:416:Requested Range Not Satisfiable"}, "01234", -1, -1, false, 5, "01234"});

    h = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3";
    add({"the same Content-Length twice", h, "abc", {Downloading(h), "complete"}, "abc", 3, 3, true});
    h = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4";
    add({"two different Content-Length values", h, "abcd", {badHeader}, "", 0, -1, false});
    h = "HTTP/1.1 200 OK\r\nContent-Length: 3, 4";
    add({"a list of different Content-Length values", h, "abcd", {badHeader}, "", 0, -1, false});

    for (const std::string coding : {"gzip, chunked", "chunked, chunked", "deflate"}) {
        h = "HTTP/1.1 200 OK\r\nTransfer-Encoding: " + coding;
        add({"transfer coding we do not decode", h, "3\r\nabc\r\n0\r\n\r\n",
             {"error:5:Unsupported transfer encoding!"}, "", 0, -1, false});
    }

    h = "HTTP/1.1 301 Moved Permanently\r\nlocation:  http://mirror.example.org/song.bin \r\nContent-Length: 5";
    add({"301 redirect", h, "moved", {"msg2:" + h + "\r\n", "redirect:http://mirror.example.org/song.bin"}, "", -1,
         -1, false, 0, "", "song.bin", "", "http://mirror.example.org/song.bin"});

    h = "HTTP/1.1 302 Found\r\nLOCATION: /other/x.bin";
    add({"302 redirect to a path", h, "", {"msg2:" + h + "\r\n", "redirect:http://example.com/other/x.bin"}, "", -1,
         -1, false, 0, "", "song.bin", "", "http://example.com/other/x.bin"});

    h = "HTTP/1.1 302 Found\r\nContent-Length: 2";
    add({"3xx without location is an error", h, "xx", {"msg2:" + h, "error:302:Found"}, "", -1, -1, false});

    h = "HTTP/1.1 404 Not Found\r\nContent-Length: 9";
    add({"404 with reason phrase", h, "not found", {"msg2:" + h, "error:404:Not Found"}, "", -1, -1, false});

    h = "HTTP/1.1 204 No Content";
    add({"204 is an error", h, "", {"msg2:" + h, "error:204:No Content"}, "", -1, -1, false});

    h = "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=song.mp3; size=1\r\nContent-Length: 2";
    add({"Content-Disposition file name", h, "ok", {Downloading(h), "complete"}, "ok", 2, 2, true, 0, "",
         "song.mp3"});

    h = "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; FILENAME=\"../../my song.mp3\"\r\nContent-Length: 2";
    add({"quoted file name loses its folders", h, "ok", {Downloading(h), "complete"}, "ok", 2, 2, true, 0, "",
         "my song.mp3"});

    h = "HTTP/1.1 200 OK\r\nContent-Length: 12ab";
    add({"bad Content-Length", h, "abc", {"error:5:Invalid response header!"}, "", 0, -1, false});

    h = "SSH-2.0-OpenSSH_9.2";
    add({"not an HTTP status line", h, "", {"error:5:Invalid response header!"}, "", 0, -1, false});

    h = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(HttpResponseReader::kMaxHeaderBytes, 'a');
    add({"oversized header", h, "body", {"error:5:Invalid response header!"}, "", 0, -1, false});

    return cases;
}

void ExpectOutcome(const ResponseCase& c, const Outcome& got) {
    EXPECT_EQ(got.file, c.file);
    EXPECT_EQ(got.events, c.events);
    EXPECT_EQ(got.state.Position, c.position);
    EXPECT_EQ(got.state.FileLength, c.fileLength);
    EXPECT_EQ(got.completeOnClose, c.completeOnClose);
    EXPECT_EQ(got.state.ContentFilename, c.contentFilename);
    EXPECT_EQ(got.state.LastModified, c.lastModified);
    EXPECT_EQ(got.state.CurrentURL, c.currentUrl);
    // Progress never goes back and ends where the file ends.
    for (size_t i = 1; i < got.progress.size(); ++i) EXPECT_LE(got.progress[i - 1], got.progress[i]);
    if (!got.progress.empty() && c.position >= 0) {
        EXPECT_EQ(got.progress.back(), c.position);
    }
}

TEST(HttpResponse, WholeResponses) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        ExpectOutcome(c, FeedResponse(c.Response(), c.startOffset, c.initialFile));
    }
}

TEST(HttpResponse, SplitAtEveryByte) {
    for (const auto& c : Cases()) {
        const std::string response = c.Response();
        if (response.size() > 1000) continue;  // the random splits below cover the long ones
        for (size_t cut = 0; cut <= response.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            ExpectOutcome(c, FeedResponse(response, c.startOffset, c.initialFile, {cut}));
        }
        SCOPED_TRACE(std::string(c.name) + " byte by byte");
        ExpectOutcome(c, FeedResponse(response, c.startOffset, c.initialFile, std::vector<size_t>(response.size(), 1)));
    }
}

TEST(HttpResponse, RandomSplits) {
    std::mt19937 rng(20240105);
    for (const auto& c : Cases()) {
        const std::string response = c.Response();
        for (int round = 0; round < 40; ++round) {
            std::uniform_int_distribution<size_t> size(1, round % 2 == 0 ? 16 : response.size());
            std::vector<size_t> blocks;
            for (size_t total = 0; total < response.size();) total += blocks.emplace_back(size(rng));
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            ExpectOutcome(c, FeedResponse(response, c.startOffset, c.initialFile, blocks));
        }
    }
}

TEST(HttpResponse, FailedWriteStopsTheBodyWithCode4) {
    TransferState state;
    Recorder sink;
    HttpResponseReader reader(state, sink, 2052);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
    reader.Feed(head.data(), head.size());
    sink.failWrites = true;
    reader.Feed("abc", 3);
    sink.failWrites = false;
    reader.Feed("def", 3);

    EXPECT_EQ(sink.file, "");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"msg2:HTTP/1.1 200 OK\r\nContent-Length: 6\r\n开始接收数据\r\n",
                                                     "error:4:文件写入失败！"}));
    EXPECT_EQ(state.Position, 0);
    EXPECT_TRUE(reader.Finished());
    EXPECT_FALSE(reader.CompleteOnClose());
}

TEST(HttpResponse, RedirectHandlerMayRestartTheReader) {
    TransferState state;
    state.CurrentURL = kUrl;
    Recorder sink;
    HttpResponseReader reader(state, sink, 1033);
    // The owner restarts from inside the redirect: new position, new reader state.
    sink.onRedirect = [&] {
        state.Position = 0;
        reader.Reset();
    };
    const std::string redirect =
        "HTTP/1.1 302 Found\r\nLocation: http://b.example.org/x\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nold";
    reader.Feed(redirect.data(), redirect.size());
    EXPECT_EQ(state.Position, 0);  // not overwritten after the handler returned
    EXPECT_EQ(sink.events.size(), 2u);  // the rest of the old connection's block was dropped
    EXPECT_EQ(sink.file, "");

    const std::string next = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew";
    reader.Feed(next.data(), next.size());
    EXPECT_EQ(sink.file, "new");
    EXPECT_EQ(sink.events.back(), "complete");
    EXPECT_EQ(state.CurrentURL, "http://b.example.org/x");
}

TEST(HttpResponse, CompleteIsReportedOncePerResponse) {
    TransferState state;
    Recorder sink;
    HttpResponseReader reader(state, sink, 1033);
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    reader.Feed(response.data(), response.size());
    reader.Feed("more", 4);
    reader.Feed(response.data(), response.size());
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "complete"), 1);
    EXPECT_EQ(sink.file, "ok");
    EXPECT_TRUE(reader.Finished());

    reader.Reset();
    reader.Feed(response.data(), response.size());
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "complete"), 2);
}

}  // namespace
}  // namespace tavrin::download
