// Names and landing of received objects: what a hostile phone can name, and
// what the receive folder does with existing names, links, FIFOs, partial
// objects and sizes.
#include "obex/server/ObexName.h"
#include "obex/server/ObjectSink.h"
#include "obex/server/ReceiveFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavrin::obexserver {
namespace {

using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

// Counts a string as valid when cleaning leaves it unchanged. It is used on the name cut from 300
// bytes of three-byte characters, so a cut through the middle of a character would be rewritten by
// the cleaner and fail here.
bool ValidUtf8(const std::string& s) {
    // The cleaner's own output fed back must come out unchanged.
    return CleanFileName(s) == s;
}

TEST(ReceivedName, HostileNamesStayInsideTheFolder) {
    // 304 bytes, over kMaxCleanNameBytes, so the expected result keeps ".jpg" and shortens the
    // stem to kMaxCleanNameBytes - 4 letters, for exactly kMaxCleanNameBytes in all.
    const std::string longName = std::string(300, 'a') + ".jpg";
    std::string longChinese;
    for (int i = 0; i < 100; ++i) longChinese += "中";  // 300 bytes
    // Paths are reduced to their last part, and a name with nothing usable left becomes "unnamed".
    // Each invalid UTF-8 byte becomes one '_' (the three-byte surrogate gives "___"), while a
    // valid control character becomes one '_' however many bytes it has (the two-byte C1 gives
    // "_"). A leading '_' keeps a name from starting with the temporary prefix, but other hidden
    // names pass unchanged.
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    } cases[] = {
        {"parent folder", "../x", "x"},
        {"absolute path", "/etc/x", "x"},
        {"Windows path", "C:\\Users\\a\\b.txt", "b.txt"},
        {"deep parent", "a/../../..", "unnamed"},
        {"dot dot alone", "..", "unnamed"},
        {"dot alone", ".", "unnamed"},
        {"empty", "", "unnamed"},
        {"trailing slash", "dir/", "unnamed"},
        {"invalid UTF-8 bytes", "\xff\xfe" "ab.txt", "__ab.txt"},
        {"truncated sequence", "a\xe4\xb8.txt", "a__.txt"},
        {"overlong slash", "a\xc0\xaf" "b", "a__b"},
        {"encoded surrogate", "\xed\xa0\x80x", "___x"},
        {"control characters", std::string("a\x01" "b\x7f" "c\t.txt"), "a_b_c_.txt"},
        {"C1 control", "a\xc2\x85" "b", "a_b"},
        {"FAT-unsafe characters kept", "a:b?c*\"<>|.txt", "a:b?c*\"<>|.txt"},
        {"Chinese kept", "铃声.mp3", "铃声.mp3"},
        {"a temporary name", ".obex-in-abc", "_.obex-in-abc"},
        {"a hidden file", ".profile", ".profile"},
        {"300 characters keep the extension", longName, std::string(kMaxCleanNameBytes - 4, 'a') + ".jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReceivedFileName(c.in), c.out) << c.label;

    const std::string cut = ReceivedFileName(longChinese);
    EXPECT_LE(cut.size(), kMaxCleanNameBytes);
    // Each character here is three UTF-8 bytes, so a length that is a multiple of 3 shows that no
    // character was split.
    EXPECT_EQ(cut.size() % 3, 0u) << "cut at a character boundary";
    EXPECT_TRUE(ValidUtf8(cut));
}

TEST(ReceivedName, ObexNameDecoding) {
    struct Case {
        const char* label;
        std::vector<std::uint8_t> utf16be;
        std::string out;
    } cases[] = {
        {"ASCII with terminator", {0, 'a', 0, '.', 0, 'b', 0, 0}, "a.b"},
        {"stops at an early terminator", {0, 'a', 0, 0, 0, 'b'}, "a"},
        {"odd trailing byte ignored", {0, 'a', 0}, "a"},
        {"Chinese", {0x94, 0xC3, 0x58, 0xF0}, "铃声"},
        {"surrogate pair", {0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", {0xD8, 0x3D, 0, 'x'}, "_x"},
        {"lone low surrogate", {0xDE, 0x00}, "_"},
        {"separators pass (cleaned later)", {0, '.', 0, '.', 0, '/', 0, 'x'}, "../x"},
    };
    // DecodeObexName takes raw UTF-16BE bytes with their count. It stops at the first zero unit,
    // ignores an odd last byte, turns an unpaired surrogate into '_' and leaves separators alone,
    // because ReceivedFileName removes them afterwards.
    for (const Case& c : cases) EXPECT_EQ(DecodeObexName(c.utf16be.data(), c.utf16be.size()), c.out) << c.label;
}

// EXPECT rather than ASSERT, because ASSERT_* can only return from a void function; each caller
// asserts the result itself. The default bound is 1 MiB per object.
std::unique_ptr<ReceiveFolder> OpenFolder(const ScratchFolder& dir, std::uint64_t bound = 1 << 20) {
    std::string error;
    auto folder = ReceiveFolder::Open(dir / "Received", bound, error);
    EXPECT_TRUE(folder) << error;
    return folder;
}

// Goes through Begin, Write, Commit and returns the name the object landed as, or nullopt at the
// first step that fails. A nonzero Write result is an OBEX refusal code.
std::optional<std::string> Land(const ReceiveFolder& folder, const std::string& name, const std::string& bytes) {
    auto begun = folder.Begin(name, bytes.size());
    if (!begun.file) return std::nullopt;
    if (begun.file->Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) != 0) return std::nullopt;
    return begun.file->Commit();
}

// Two commits that race can finish in either order, so their names are compared as a sorted pair.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ReceiveFolder, ExistingNamesGetANumberAndNothingIsReplaced) {
    ScratchFolder dir;
    auto folder = OpenFolder(dir);
    ASSERT_TRUE(folder);
    const std::string in = dir / "Received/";
    WriteFile(in + "a.txt", "old");
    WriteFile(in + "a(1).txt", "old1");
    WriteFile(in + ".profile", "p");
    WriteFile(in + "README", "r");
    // A FIFO, two links and a directory take up names too. The receiver must choose a fresh name
    // rather than open or replace any of them.
    ASSERT_EQ(::mkfifo((in + "pipe.bin").c_str(), 0600), 0);
    WriteFile(dir / "outside.txt", "outside");
    std::filesystem::create_symlink(dir / "outside.txt", in + "link.txt");
    std::filesystem::create_symlink("/dev/null", in + "dev.bin");
    std::filesystem::create_directory(in + "folder.jpg");

    struct Case {
        const char* name;
        const char* landsAs;
    } cases[] = {
        {"a.txt", "a(2).txt"},     {".profile", ".profile(1)"}, {"README", "README(1)"},
        {"pipe.bin", "pipe(1).bin"}, {"link.txt", "link(1).txt"}, {"dev.bin", "dev(1).bin"},
        {"folder.jpg", "folder(1).jpg"}, {"new.txt", "new.txt"},
    };
    // "a.txt" lands as "a(2).txt" because "a(1).txt" is also taken: the number rises past every
    // existing name. A leading-dot name or a name with no dot gets its number at the end.
    for (const Case& c : cases) {
        EXPECT_EQ(Land(*folder, c.name, std::string("new ") + c.name), std::optional<std::string>(c.landsAs)) << c.name;
        EXPECT_EQ(ReadFile(in + c.landsAs), std::string("new ") + c.name) << c.name;
    }
    EXPECT_EQ(ReadFile(in + "a.txt"), "old");
    // link.txt points outside the folder, so its target must keep its old content.
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "outside") << "never written through a link";
    struct stat st {};
    // lstat rather than stat, so the entry itself is checked and not what the link points to.
    ASSERT_EQ(::lstat((in + "pipe.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "a FIFO is never replaced";
    ASSERT_EQ(::lstat((in + "dev.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(ReceiveFolder, PartialObjectsAreTemporaryAndGoWhenDropped) {
    ScratchFolder dir;
    auto folder = OpenFolder(dir);
    ASSERT_TRUE(folder);
    const std::string in = dir / "Received/";
    {
        // Declared 10 bytes but given only 5, so the object is still unfinished when the scope
        // ends.
        auto begun = folder->Begin("photo.jpg", 10);
        ASSERT_TRUE(begun.file);
        const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
        ASSERT_EQ(begun.file->Write(bytes, sizeof bytes), 0);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(in)) names.push_back(e.path().filename().string());
        ASSERT_EQ(names.size(), 1u);
        // rfind(prefix, 0) == 0 checks that the name starts with the prefix.
        EXPECT_EQ(names[0].rfind(std::string(kIncomingPrefix), 0), 0u) << names[0] << ": no final name before the end";
        struct stat st {};
        ASSERT_EQ(::stat((in + names[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "nobody else reads a partial object";
    }  // dropped: the link went, the user refused, ...
    // Destroying the unfinished Begin result removed its temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(in)) << "a dropped object leaves nothing";

    auto done = Land(*folder, "photo.jpg", "12345");
    ASSERT_TRUE(done);
    struct stat st {};
    ASSERT_EQ(::stat((in + *done).c_str(), &st), 0);
    // Once committed, the object is readable by others (0644), unlike its 0600 temporary form.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(ReceiveFolder, TooLargeObjectsAreRefusedWithTheCodeThatSaysSo) {
    ScratchFolder dir;
    auto folder = OpenFolder(dir, 1000);
    ASSERT_TRUE(folder);
    const std::string in = dir / "Received/";
    // Declared too large: refused before a file exists.
    auto declared = folder->Begin("big.bin", 1001);
    EXPECT_FALSE(declared.file);
    // The declared size 1001 is above the bound of 1000, so the answer comes from Begin without
    // any Write.
    EXPECT_EQ(declared.refusal, kObexTooLarge);
    // Declared larger than the free space of the file system.
    std::string error;
    // The bound is so high that only the file system's free space can refuse the 2^61 bytes
    // declared next.
    auto roomy = ReceiveFolder::Open(dir / "Received", std::uint64_t{1} << 62, error);
    ASSERT_TRUE(roomy);
    EXPECT_EQ(roomy->Begin("huge.bin", std::uint64_t{1} << 61).refusal, kObexTooLarge);
    // Undeclared, found while writing.
    {
        auto begun = folder->Begin("sneaky.bin", std::nullopt);
        ASSERT_TRUE(begun.file);
        const std::vector<std::uint8_t> chunk(600, 7);
        EXPECT_EQ(begun.file->Write(chunk.data(), chunk.size()), 0);
        // 600 + 600 = 1200 bytes is over the bound of 1000, so the second write is refused and the
        // first is not.
        EXPECT_EQ(begun.file->Write(chunk.data(), chunk.size()), kObexTooLarge);
    }
    // The disk fills up while writing.
    {
        auto begun = roomy->Begin("full.bin", std::nullopt);
        ASSERT_TRUE(begun.file);
        testsupport::FileSizeLimit limit(4096);
        // Small pieces are gathered: the full disk is met when they reach it.
        const std::vector<std::uint8_t> chunk(1024, 7);
        std::uint8_t code = 0;
        // Eight writes of 1024 bytes total 8192, twice the 4096 given to FileSizeLimit. The loop
        // stops at the first nonzero code, and Flush catches a failure that is still held among
        // gathered pieces.
        for (int i = 0; i < 8 && code == 0; ++i) code = begun.file->Write(chunk.data(), chunk.size());
        if (code == 0) code = begun.file->Flush();
        EXPECT_EQ(code, kObexTooLarge);
        EXPECT_FALSE(begun.file->Commit()) << "nothing of it is named";
    }
    // Refused, dropped and failed objects all leave the folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(in));
}

TEST(ReceiveFolder, TwoObjectsOfOneNameAtOnceGetTwoNames) {
    ScratchFolder dir;
    auto folder = OpenFolder(dir);
    ASSERT_TRUE(folder);
    auto first = folder->Begin("same.txt", 1);
    auto second = folder->Begin("same.txt", 1);
    // Both Begins succeed for one name, because a final name is chosen only at Commit.
    ASSERT_TRUE(first.file && second.file);
    const std::uint8_t a = 'a', b = 'b';
    first.file->Write(&a, 1);
    second.file->Write(&b, 1);
    std::optional<std::string> names[2];
    // The commits race on two threads. Whichever one finishes, the contents must follow their own
    // handle: names[0] holds 'a' and names[1] holds 'b'.
    std::thread t([&] { names[1] = second.file->Commit(); });
    names[0] = first.file->Commit();
    t.join();
    ASSERT_TRUE(names[0] && names[1]);
    EXPECT_EQ(Sorted({*names[0], *names[1]}), (std::vector<std::string>{"same(1).txt", "same.txt"}));
    EXPECT_EQ(ReadFile(dir / ("Received/" + *names[0])), "a");
    EXPECT_EQ(ReadFile(dir / ("Received/" + *names[1])), "b");
}

TEST(ReceiveFolder, TheFolderMustBeAFolderOfItsOwn) {
    ScratchFolder dir;
    std::filesystem::create_directory(dir / "elsewhere");
    // A link to a folder, a regular file and a missing path are tried in turn; only the missing
    // path is created and accepted.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "Received");
    std::string error;
    EXPECT_FALSE(ReceiveFolder::Open(dir / "Received", 1000, error)) << "a link to a folder is not taken";
    EXPECT_FALSE(error.empty());
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(ReceiveFolder::Open(dir / "file", 1000, error));
    EXPECT_TRUE(ReceiveFolder::Open(dir / "fresh", 1000, error)) << "made when missing";
}

}  // namespace
}  // namespace tavrin::obexserver
