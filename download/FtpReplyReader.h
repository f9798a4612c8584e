#pragma once
// Cuts the bytes of an FTP control connection into whole replies.
//
// A reply is either one line "ddd text" or a multi-line reply that starts
// with "ddd-text" and ends with the first later line that begins with the
// same three digits followed by a blank (or by the line end); the lines in
// between may hold anything. A multi-line reply is delivered as ONE text
// holding all its lines. Every line of a delivered reply ends with CR LF,
// whether the server sent CR LF or a bare LF. Blank lines between replies
// are dropped; a line that does not start like a reply ("hello") is a reply
// of its own, so the dialogue can report it.
//
// Bytes may arrive in any slices: a reply split over many reads, or several
// replies in one read, come out the same. A reply (with its unfinished last
// line) may grow to kMaxReplySize bytes; a peer that sends more without
// finishing it puts the reader into a failed state, in which it takes no
// more bytes, so a server cannot make us hold an unbounded amount of text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::download {

class FtpReplyReader {
public:
    static constexpr std::size_t kMaxReplySize = 64 * 1024;

    // Takes the next bytes of the connection and appends every reply they
    // complete to `replies`. Returns false when the reader is failed (now or
    // before); replies completed ahead of the oversized one are still given.
    bool Feed(std::string_view bytes, std::vector<std::string>& replies);

    bool Failed() const { return failed_; }

private:
    void TakeLine(std::string_view line, std::vector<std::string>& replies);

    std::string line_;       // the unfinished line, without its end
    std::string reply_;      // finished lines of an open multi-line reply
    std::string openCode_;   // its three digits; empty when no reply is open
    bool failed_ = false;
};

}  // namespace tavrin::download
