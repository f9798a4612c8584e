// Text conversion (UTF-8 <-> GBK through iconv) and line files.
//
// GBK here is glibc's "CP936" converter. glibc's GBK and CP936 are one and
// the same table, and it matches Windows code page 936 where it matters: the
// single byte 0x80 is the euro sign, A1A4 is U+00B7 and A1AA is U+2014. The
// user-defined areas (AAA1-AFFE, F8A1-FEFE, A140-A7A0), which Windows maps
// into the private use area, are not mapped by glibc; their bytes are kept
// raw like any other invalid GBK. Utf8ToGbk takes such raw runs apart the
// same way, so GBK -> UTF-8 -> GBK gives any bytes back unchanged.
#include "platform/Text.h"

#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "platform/UniqueFd.h"
#include "stackabi/Utf16.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

// ---- UTF-8 -----------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at `p` (strict: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when the bytes there are not
// one; the same reading as every other conversion (stackabi/Utf16.h).
inline size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    return stackabi::DecodeUtf8(p, end).length;
}

// Skips ASCII, sixteen or eight bytes at a time; most of our text is ASCII.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const int mask = _mm_movemask_epi8(v)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL) break;
        p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    return p;
}

// ---- iconv -----------------------------------------------------------------

// One converter per thread and direction: iconv_open is far too slow to call
// per string, and a descriptor must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    enum class Stop { Done, Invalid, Incomplete };

    // Converts as much of [in, inEnd) as possible, appending to `out`.
    // Returns why it stopped; `in` is left at the first byte not converted.
    Stop Convert(const char*& in, const char* inEnd, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[4096];
        while (in < inEnd) {
            char* src = const_cast<char*>(in);
            size_t srcLeft = static_cast<size_t>(inEnd - in);
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            const int err = errno;
            out.append(buffer, static_cast<size_t>(dst - buffer));
            in = src;
            if (r != static_cast<size_t>(-1)) continue;
            if (err == E2BIG) continue;
            if (err == EILSEQ) return Stop::Invalid;
            return Stop::Incomplete;  // EINVAL: a sequence cut off at the end
        }
        return Stop::Done;
    }

private:
    iconv_t cd_;
};

Converter& GbkDecoder() {
    thread_local Converter c("UTF-8", "CP936");
    return c;
}

Converter& GbkEncoder() {
    thread_local Converter c("CP936", "UTF-8");
    return c;
}

bool IsGbkTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Length of the GBK unit at `p` as GbkToUtf8 steps over it: a lead byte
// with a trail byte is a pair, anything else a single byte.
size_t GbkUnitLength(const char* p, const char* end) {
    const auto lead = static_cast<unsigned char>(p[0]);
    return lead >= 0x81 && lead <= 0xFE && end - p >= 2 && IsGbkTrailByte(static_cast<unsigned char>(p[1])) ? 2 : 1;
}

bool IsDecodableGbk(const char* p, size_t n) {
    std::string ignored;
    const char* in = p;
    return GbkDecoder().Convert(in, p + n, ignored) == Converter::Stop::Done;
}

// ---- escaped bytes -----------------------------------------------------------

// A byte 0x80..0xFF that is no part of a UTF-8 character, written as the
// three bytes a lone surrogate U+DC80..U+DCFF would take: ED B2 80 .. ED B3 BF.
// Strict UTF-8 has no surrogates, so no UTF-8 line holds one.
bool IsByteEscape(const unsigned char* p, const unsigned char* end) {
    return end - p >= 3 && p[0] == 0xED && (p[1] == 0xB2 || p[1] == 0xB3) && (p[2] & 0xC0) == 0x80;
}

void AppendByteEscape(unsigned char byte, std::string& out) {
    const unsigned cp = 0xDC00u + byte;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

// Text -> UTF-8 with every stray byte escaped.
std::string EscapeStrayBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) {
        const size_t n = Utf8SequenceLength(p, end);
        if (n == 0) {
            AppendByteEscape(*p++, out);
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

// A line of UTF-8 characters and byte escapes (at least one) -> its bytes.
// False, `out` unspecified, when the line is anything else.
bool UnescapeStrayBytes(std::string_view line, std::string& out) {
    out.clear();
    out.reserve(line.size());
    bool escaped = false;
    auto p = reinterpret_cast<const unsigned char*>(line.data());
    const auto end = p + line.size();
    while (p < end) {
        if (IsByteEscape(p, end)) {
            out += static_cast<char>(0x80 | ((p[1] & 0x01) << 6) | (p[2] & 0x3F));
            p += 3;
            escaped = true;
            continue;
        }
        const size_t n = Utf8SequenceLength(p, end);
        if (n == 0) return false;
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    return escaped;
}

// A line that is not valid UTF-8: escaped bytes, or else GBK.
std::string DecodeNonUtf8Line(std::string_view bytes) {
    std::string raw;
    if (UnescapeStrayBytes(bytes, raw)) return raw;
    return GbkToUtf8(bytes);
}

// ---- files -----------------------------------------------------------------

using Fd = UniqueFd;

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string TempNameFor(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const unsigned long long mix = static_cast<unsigned long long>(ts.tv_nsec) ^
                                   (static_cast<unsigned long long>(ts.tv_sec) << 20) ^
                                   (static_cast<unsigned long long>(counter.fetch_add(1)) << 40);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%llx.tmp", static_cast<long>(::getpid()), mix);
    return folder + "." + name + suffix;
}

// Read and write for the owner: the most a file the program writes may allow.
constexpr mode_t kOwnerOnlyMode = 0600;

// A link to the file is kept as a link: the file it points to is replaced.
std::string ResolveTarget(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}


// ---- line splitting --------------------------------------------------------

// Sizes the vector for `total` bytes of text from the length of the lines
// in `sample`, so that a large file does not grow it a dozen times and a
// file of one huge line reserves little.
void ReserveForLines(std::vector<std::string>& lines, std::string_view sample, size_t total) {
    if (total == 0) return;
    sample = sample.substr(0, 8192);
    size_t ends = 0;
    for (char c : sample) ends += c == '\n';
    const size_t perLine = ends == 0 ? std::max<size_t>(sample.size(), 1) : std::max<size_t>(sample.size() / ends, 1);
    lines.reserve(total / perLine + total / perLine / 8 + 1);
}

// The first CR or LF in [p, end); `end` when none. One pass for both
// characters, where two memchr calls would read every line twice.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
        if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
}

// Appends the lines of `text`: CR, LF and CRLF each end a line, a last line
// without an end counts, a final line end adds no empty line. With `decode`
// each line is decoded (DecodeLine) while it is still in the cache.
void AppendLines(std::string_view text, std::vector<std::string>& lines, bool decode);

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            p = SkipAscii(p, end);
            continue;
        }
        // Chinese is three bytes a character: check those inline.
        if (*p >= 0xE1 && *p <= 0xEC && end - p >= 3) {
            if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
            p += 3;
            continue;
        }
        const size_t n = Utf8SequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string ToValidUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    while (p < end) {
        const size_t n = Utf8SequenceLength(p, end);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    Converter& conv = GbkDecoder();
    const char* in = gbk.data();
    const char* end = in + gbk.size();
    if (!conv.ok()) return std::string(gbk);
    while (in < end) {
        switch (conv.Convert(in, end, out)) {
        case Converter::Stop::Done:
            break;
        case Converter::Stop::Invalid: {
            // A lead byte with a proper trail byte is an unmapped pair: keep
            // both, so the trail is not mistaken for the start of a character.
            // Otherwise keep the one bad byte and go on with the next.
            const size_t n = GbkUnitLength(in, end);
            out.append(in, n);
            in += n;
            break;
        }
        case Converter::Stop::Incomplete:
            out.append(in, end);
            in = end;
            break;
        }
    }
    return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    Converter& conv = GbkEncoder();
    const char* in = utf8.data();
    const char* end = in + utf8.size();
    auto u = [](const char* p) { return reinterpret_cast<const unsigned char*>(p); };
    if (!conv.ok()) {
        // Without a converter only ASCII can be written faithfully.
        while (in < end) {
            const size_t n = Utf8SequenceLength(u(in), u(end));
            out += (n <= 1) ? *in : '?';
            in += (n == 0) ? 1 : n;
        }
        return out;
    }
    while (in < end) {
        if (conv.Convert(in, end, out) == Converter::Stop::Done) break;
        // A character GBK cannot hold becomes '?'.
        if (const size_t n = Utf8SequenceLength(u(in), u(end)); n > 0) {
            out += '?';
            in += n;
            continue;
        }
        // Bytes that are not UTF-8 are raw bytes GbkToUtf8 kept from a
        // damaged file. Next to each other they can happen to form a UTF-8
        // character (the trail byte of one bad pair and the lead byte of the
        // next), so the run is taken apart the way GbkToUtf8 built it: bad
        // GBK units go out unchanged until a unit that GBK can decode, which
        // is where a decoded character's UTF-8 begins.
        bool first = true;
        while (in < end) {
            const size_t n = GbkUnitLength(in, end);
            if (!first && IsDecodableGbk(in, n)) break;
            out.append(in, n);
            in += n;
            first = false;
        }
    }
    return out;
}

std::string DecodeLine(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return DecodeNonUtf8Line(bytes);
}

std::string EncodeLine(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    // Text DecodeLine made from GBK: the GBK bytes it came from, when they
    // read back as this very text. Anything else (a file name in another
    // encoding) keeps its characters and escapes its stray bytes.
    std::string gbk = Utf8ToGbk(text);
    if (!IsValidUtf8(gbk) && DecodeNonUtf8Line(gbk) == text) return gbk;
    return EscapeStrayBytes(text);
}

namespace {

void AppendLines(std::string_view text, std::vector<std::string>& lines, bool decode) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* lineEnd = FindLineEnd(p, end);
        const std::string_view line(p, static_cast<size_t>(lineEnd - p));
        if (decode && !IsValidUtf8(line)) {
            lines.push_back(DecodeNonUtf8Line(line));
        } else {
            lines.emplace_back(line);
        }
        if (lineEnd == end) break;
        p = lineEnd + ((*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? 2 : 1);
    }
}

}  // namespace

std::string DecodeFileText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* lineEnd = FindLineEnd(p, end);
        out += DecodeLine(std::string_view(p, static_cast<size_t>(lineEnd - p)));
        if (lineEnd == end) break;
        const char* next = lineEnd + ((*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? 2 : 1);
        out.append(lineEnd, next);
        p = next;
    }
    return out;
}

std::vector<std::string> DecodeTextLines(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::vector<std::string> lines;
    ReserveForLines(lines, bytes, bytes.size());
    AppendLines(bytes, lines, true);
    return lines;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ReserveForLines(lines, text, text.size());
    AppendLines(text, lines, false);
    return lines;
}

namespace {

// The rest of an open file into `bytes`.
bool ReadFd(int fd, const struct stat& st, std::string& bytes) {
    // Regular files are read into one block of their size (one byte more, to
    // see the end without a second block); anything else, or a file that
    // grows meanwhile, in blocks of doubling size.
    size_t used = 0;
    bytes.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536);
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    bytes.resize(used);
    return true;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ReadFd(fd.get(), st, bytes);
}

namespace {

// The index just past the last line end in `data` that is certainly one: a
// CR as the very last byte may be the first half of a CRLF still to come.
// 0 when there is none.
size_t CompleteLinesEnd(std::string_view data) {
    size_t k = data.find_last_of("\r\n");
    if (k == std::string_view::npos) return 0;
    if (data[k] == '\r' && k + 1 == data.size()) {
        if (k == 0) return 0;
        k = data.find_last_of("\r\n", k - 1);
        if (k == std::string_view::npos) return 0;
    }
    return k + 1;
}

}  // namespace

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;

    // The file goes through a buffer of a size that stays in the cache, whole
    // lines at a time; each line is decoded as it is split.
    size_t capacity = 1 << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    size_t have = 0;  // bytes of an unfinished line at the start of the buffer
    bool first = true;
    for (bool eof = false; !eof;) {
        if (have == capacity) {  // one line longer than the buffer
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(bigger.get(), buffer.get(), have);
            buffer = std::move(bigger);
            capacity *= 2;
        }
        const ssize_t n = ::read(fd.get(), buffer.get() + have, capacity - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            lines.clear();
            return false;
        }
        eof = n == 0;
        size_t size = have + static_cast<size_t>(n);
        if (first) {
            if (size < 3 && !eof) {  // too little to tell whether a BOM starts it
                have = size;
                continue;
            }
            first = false;
            if (std::string_view(buffer.get(), size).starts_with("\xEF\xBB\xBF")) {
                size -= 3;
                std::memmove(buffer.get(), buffer.get() + 3, size);
            }
            if (S_ISREG(st.st_mode)) ReserveForLines(lines, std::string_view(buffer.get(), size), static_cast<size_t>(st.st_size));
        }
        const std::string_view data(buffer.get(), size);
        const size_t done = eof ? size : CompleteLinesEnd(data);
        if (done > 0) AppendLines(data.substr(0, done), lines, true);
        have = size - done;
        std::memmove(buffer.get(), buffer.get() + done, have);
    }
    return true;
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    const std::string target = ResolveTarget(path);
    std::string folder = ExtractFilePath(target);
    const std::string name = ExtractFileName(target);
    if (name.empty()) RaiseLastOSError(EISDIR);

    // Only the owner may read what the program writes: a new file gets 0600
    // (less what the umask takes), a file it replaces hands on its owner
    // bits and no others, so a stricter mode stays. The temporary file is
    // created with that mode, never readable by others even for a moment.
    mode_t mode = kOwnerOnlyMode;
    struct stat old{};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld) mode = old.st_mode & kOwnerOnlyMode;

    std::string temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = TempNameFor(folder, name);
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnlyMode);
        if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) RaiseLastOSError();
    Fd fd(raw);

    auto fail = [&](int code) {
        fd.Close();
        ::unlink(temp.c_str());
        RaiseLastOSError(code);
    };
    if (hadOld && ::fchmod(fd.get(), mode) != 0) fail(errno);
    if (!WriteAll(fd.get(), bytes)) fail(errno);
    if (::fsync(fd.get()) != 0) fail(errno);
    if (fd.Close() != 0) fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);

    // Make the rename itself durable. The new file is in place already, so a
    // folder that cannot be synced (some file systems refuse) is no failure.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    size_t total = 0;
    for (const auto& line : lines) total += line.size() + 2;
    std::string buffer;
    buffer.reserve(total);
    for (const auto& line : lines) {
        // Almost every line is UTF-8 and goes out as it is.
        if (IsValidUtf8(line)) {
            buffer += line;
        } else {
            buffer += EncodeLine(line);
        }
        buffer += "\r\n";
    }
    WriteFileAtomic(path, buffer);
}

std::string_view Trim(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string_view TrimControl(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace tavrin::platform
