// The virtual phone driven over loopback TCP and over its pty with OBEX
// requests built by hand: what it answers, what it saves, and that hostile
// input neither escapes its inbox nor takes it down.
#include "tests/obex/VphoneHarness.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::vphonetest {
namespace {

using testsupport::ScratchFolder;

namespace fs = std::filesystem;

// Sorted because directory_iterator yields entries in no set order, so the tests can compare with
// a fixed list or a count.
std::vector<std::string> InboxNames(const std::string& inbox) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(inbox)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Pushes one object in body packets of at most `chunk` bytes; returns the
// response codes in order (first Put, each body Put, final Put).
std::vector<std::uint8_t> Push(const Link& link, const std::u16string& name, const Bytes& data, std::size_t chunk) {
    // Only each answer's code is kept; at(0) throws when the link ended and Packet came back
    // empty, so the test fails rather than reading past the vector.
    std::vector<std::uint8_t> codes;
    link.Send(FirstPut(name, static_cast<std::uint32_t>(data.size())));
    codes.push_back(link.Packet().at(0));
    // With 3000 bytes and a chunk of 1018 the bodies carry 1018, 1018 and 964 bytes, so five codes
    // in all; empty data sends no body and gives two.
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const std::size_t n = std::min(chunk, data.size() - at);
        link.Send(BodyPut(Bytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n))));
        codes.push_back(link.Packet().at(0));
    }
    link.Send(FinalPut());
    codes.push_back(link.Packet().at(0));
    return codes;
}

TEST(Vphone, ConnectPushAndDisconnectOverTcp) {
    ScratchFolder inbox;
    // vphone is given a packet size of 1024 while the client announces 512; the Connect answer
    // carries 0x0400, and a body chunk of 1018 plus 6 bytes of opcode, length and Body header head
    // fills exactly 1024.
    Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--packet-size", "1024"});
    const Link link = Link::Tcp(phone.Port());

    link.Send(ConnectRequest(512));
    EXPECT_EQ(link.Packet(), (Bytes{0xA0, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00}));

    const Bytes photo = Pattern(3000);
    // 0x90 (Continue) answers the first Put and every body Put, 0xA0 (Success) the final Put.
    EXPECT_EQ(Push(link, u"photo.jpg", photo, 1018), (std::vector<std::uint8_t>{0x90, 0x90, 0x90, 0x90, 0xA0}));
    EXPECT_EQ(Push(link, u"empty.txt", {}, 1018), (std::vector<std::uint8_t>{0x90, 0xA0}));
    // A name beyond ASCII arrives as UTF-8.
    EXPECT_EQ(Push(link, u"\u94c3\u58f0.mp3", Pattern(10, 3), 1018).back(), 0xA0);

    link.Send(DisconnectRequest());
    EXPECT_EQ(link.Packet(), (Bytes{0xA0, 0x00, 0x03}));
    // Read returns empty at end of stream or after the guard; any byte arriving would fail the
    // check.
    EXPECT_TRUE(link.Read(1).empty()) << "the session ends after Disconnect";

    EXPECT_EQ(ReadFileBytes(inbox.path() + "photo.jpg"), photo);
    // The saved name is the UTF-8 form of the two UTF-16 units sent.
    EXPECT_EQ(ReadFileBytes(inbox.path() + "\xe9\x93\x83\xe5\xa3\xb0.mp3"), Pattern(10, 3));
    EXPECT_TRUE(fs::exists(inbox.path() + "empty.txt"));
    EXPECT_EQ(fs::file_size(inbox.path() + "empty.txt"), 0u);
    EXPECT_EQ(InboxNames(inbox.path()).size(), 3u) << "no temporary file is left";
    // Port already consumed the listening line, so the first report read here belongs to the first
    // object pushed.
    EXPECT_EQ(phone.Line(), "received photo.jpg 3000");
}

TEST(Vphone, HostileNamesStayInsideTheInbox) {
    struct Case {
        std::u16string sent;
        std::string saved;
    };
    const Case cases[] = {
        {u"../escape.txt", ".._escape.txt"},
        {u"..", "unnamed"},
        {u".", "unnamed"},
        {u"", "unnamed"},
        {u"/etc/passwd", "_etc_passwd"},
        {u"..\\..\\win.ini", ".._.._win.ini"},
        {u"a\nb", "a_b"},
        {u".vphone-abc", "_.vphone-abc"},
        {std::u16string(u"x\xD800y"), "x_y"},  // a lone surrogate
    };
    ScratchFolder root;
    // A subfolder of a fresh scratch folder, so a name escaping the inbox would appear as a second
    // entry of root, checked at the end.
    const std::string inbox = root.path() + "inbox";
    Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox});
    const Link link = Link::Tcp(phone.Port());
    link.Send(ConnectRequest());
    ASSERT_EQ(link.Packet().at(0), 0xA0);
    for (const Case& c : cases) {
        EXPECT_EQ(Push(link, c.sent, Pattern(5), 1000).back(), 0xA0) << c.saved;
        EXPECT_TRUE(fs::exists(inbox + "/" + c.saved)) << c.saved;
        // Removing each file keeps later cases that map to the same name, such as the three
        // becoming unnamed, from meeting an existing file, and leaves the inbox empty for the
        // check below.
        fs::remove(inbox + "/" + c.saved);
    }
    EXPECT_TRUE(InboxNames(inbox).empty());
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(root.path())) outside.push_back(entry.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"inbox"});
}

TEST(Vphone, RejectsTheFirstObjectWithDescriptionThenAcceptsTheNext) {
    ScratchFolder inbox;
    Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--reject", "C3:No"});
    const Link link = Link::Tcp(phone.Port());
    link.Send(ConnectRequest());
    ASSERT_EQ(link.Packet().at(0), 0xA0);

    link.Send(FirstPut(u"a.txt", 4));
    // C3, length 12, Description header of 9 bytes: "No" and a terminator.
    EXPECT_EQ(link.Packet(), (Bytes{0xC3, 0x00, 0x0C, 0x05, 0x00, 0x09, 0x00, 'N', 0x00, 'o', 0x00, 0x00}));
    // The rejected Put gets no body; the next object starts with its own first Put and is stored,
    // so only b.txt ends up in the inbox.
    EXPECT_EQ(Push(link, u"b.txt", Pattern(4), 100).back(), 0xA0);
    EXPECT_EQ(InboxNames(inbox.path()), std::vector<std::string>{"b.txt"});
}

TEST(Vphone, DropsTheLinkAfterTheConfiguredBodyBytesAndKeepsNothing) {
    ScratchFolder inbox;
    Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--drop-after", "150"});
    const std::uint16_t port = phone.Port();
    const Link link = Link::Tcp(port);
    link.Send(ConnectRequest());
    ASSERT_EQ(link.Packet().at(0), 0xA0);
    link.Send(FirstPut(u"big.bin", 400));
    ASSERT_EQ(link.Packet().at(0), 0x90);
    link.Send(BodyPut(Pattern(100)));
    ASSERT_EQ(link.Packet().at(0), 0x90);
    // The first body brought 100 of the 150 allowed bytes and was answered; this one brings the
    // total to 200, so vphone closes instead of answering and Packet returns empty.
    link.Send(BodyPut(Pattern(100)));
    EXPECT_TRUE(link.Packet().empty()) << "closed without an answer";
    EXPECT_TRUE(InboxNames(inbox.path()).empty());
    EXPECT_EQ(phone.Line(), "dropped after 150 bytes");

    // The next session is served as usual.
    const Link next = Link::Tcp(port);
    // A fresh connection on the same port shows the listener kept running after the dropped
    // session.
    next.Send(ConnectRequest());
    EXPECT_EQ(next.Packet().at(0), 0xA0);
}

TEST(Vphone, StallNeverAnswersAndAcceptDelayStillAnswers) {
    ScratchFolder inbox;
    {
        // The inner block stops and reaps this vphone before the second starts; Packet(300) waits
        // only 300 ms, not the full guard, as a stalled phone never answers.
        Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--stall"});
        const Link link = Link::Tcp(phone.Port());
        link.Send(ConnectRequest());
        EXPECT_TRUE(link.Packet(300).empty());
    }
    Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path(), "--accept-delay", "300"});
    const Link link = Link::Tcp(phone.Port());
    link.Send(ConnectRequest());
    ASSERT_EQ(link.Packet().at(0), 0xA0);
    // Timing starts after the Connect answer, so only the delay before the first Put's answer is
    // measured against the 300 ms configured.
    const auto start = std::chrono::steady_clock::now();
    link.Send(FirstPut(u"late.txt", 1));
    EXPECT_EQ(link.Packet().at(0), 0x90);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(Vphone, MalformedInputGetsBadRequestAndLeavesTheServerServing) {
    // Each entry breaks framing its own way: length 1 below the 3-byte minimum; a 5-byte Connect
    // with no room for its fields; a Name header claiming 2 bytes, under its own 3-byte head; a
    // Body claiming 0x40 bytes in an 8-byte packet; a Put ending right after a header identifier.
    const std::vector<Bytes> garbage = {
        {0x80, 0x00, 0x01},                                // length below 3
        {0x80, 0x00, 0x05, 0x10, 0x00},                    // a Connect too short for its fields
        {0x02, 0x00, 0x06, 0x01, 0x00, 0x02},              // a header shorter than its own head
        {0x02, 0x00, 0x08, 0x48, 0x00, 0x40, 0x01, 0x02},  // a header running past the packet
        {0x02, 0x00, 0x04, 0x48},                          // a header cut after its identifier
    };
    ScratchFolder inbox;
    Vphone phone({"--tcp", "127.0.0.1:0", "--inbox", inbox.path()});
    const std::uint16_t port = phone.Port();
    for (const Bytes& bytes : garbage) {
        // A new connection per entry, because vphone answers 0xC0 (Bad Request) and then ends the
        // session.
        const Link link = Link::Tcp(port);
        link.Send(bytes);
        const Bytes answer = link.Packet();
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer[0], 0xC0);
        EXPECT_TRUE(link.Read(1).empty()) << "the session ends";
    }
    // Unknown requests are refused without ending the session.
    const Link link = Link::Tcp(port);
    // Opcode 0x83 is refused with 0xD1, and the Connect sent next on the same link is still
    // answered, so the session went on.
    link.Send(Bytes{0x83, 0x00, 0x03});
    EXPECT_EQ(link.Packet(), (Bytes{0xD1, 0x00, 0x03}));
    link.Send(ConnectRequest());
    EXPECT_EQ(link.Packet().at(0), 0xA0);
    EXPECT_FALSE(phone.Ended());
    EXPECT_TRUE(InboxNames(inbox.path()).empty());
}

TEST(Vphone, PtyAnswersTheModemDialogueThenObex) {
    ScratchFolder inbox;
    // In pty mode vphone's first line is its pty path; --at-error CPROT makes AT+CPROT fail while
    // ATZ and AT^SQWE get OK.
    Vphone phone({"--pty", "--inbox", inbox.path(), "--at-error", "CPROT"});
    const auto path = phone.Line();
    ASSERT_TRUE(path && path->rfind("/dev/pts/", 0) == 0) << path.value_or("none");
    const Link link = Link::Tty(*path);

    link.Send(std::string("ATZ\r"));
    // ReadUntil returns everything read up to the reply, so equality also checks that nothing,
    // such as an echo of the command, came before it.
    EXPECT_EQ(link.ReadUntil("\r\nOK\r\n"), "\r\nOK\r\n");
    link.Send(std::string("AT+CPROT=0\r"));
    EXPECT_EQ(link.ReadUntil("\r\nERROR\r\n"), "\r\nERROR\r\n");
    link.Send(std::string("AT^SQWE=3\r"));
    EXPECT_EQ(link.ReadUntil("\r\nOK\r\n"), "\r\nOK\r\n");

    link.Send(ConnectRequest());
    EXPECT_EQ(link.Packet().at(0), 0xA0);
    const Bytes data = Pattern(5000);
    // 5000 bytes in chunks of 4000 go as two bodies of 4000 and 1000 bytes.
    EXPECT_EQ(Push(link, u"tty.bin", data, 4000).back(), 0xA0);
    link.Send(DisconnectRequest());
    EXPECT_EQ(link.Packet().at(0), 0xA0);
    EXPECT_EQ(ReadFileBytes(inbox.path() + "tty.bin"), data);
}

}  // namespace
}  // namespace tavrin::vphonetest
