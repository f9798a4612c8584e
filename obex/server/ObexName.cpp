// Cleaning the names of incoming objects.
#include "obex/server/ObexName.h"

namespace tavrin::obexserver {
namespace {

// Encodes one code point in 1 to 4 bytes by its range: U+00E9 gives C3 A9. The callers here pass
// no surrogates and nothing past U+10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at `at` (shortest form, no
// surrogates, at most U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    char32_t c = 0;
    // Lead bytes C0, C1 and F5 to FF are refused at once; C0 and C1 could only begin overlong
    // two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (at + n > text.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(at + i) & 0x3Fu);
    }
    // Overlong three- and four-byte forms, surrogates and values past U+10FFFF are refused once
    // assembled: E0 80 80 gives 0, below 0x800.
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) {
        return 0;
    }
    return n;
}

// Cuts `name` to at most `limit` bytes at a character boundary; a short
// extension (up to 16 bytes) survives the cut.
std::string Shorten(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::string extension;
    const std::size_t dot = name.rfind('.');
    // The extension is kept only when the dot is not the first byte and dot plus extension is at
    // most 16 bytes, so ".profile" is cut as plain text.
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) extension = name.substr(dot);
    // A 250-byte name ending in ".jpeg" cut to 200 keeps 195 bytes plus ".jpeg"; the loop backs
    // off continuation bytes so the cut lands on a lead byte.
    std::size_t cut = limit - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + extension;
}

}  // namespace

std::string DecodeObexName(const std::uint8_t* utf16be, std::size_t bytes) {
    std::string out;
    const std::size_t units = bytes / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = static_cast<char32_t>((utf16be[2 * i] << 8) | utf16be[2 * i + 1]);
        if (c == 0) break;
        // A high surrogate followed by a low one makes one code point and consumes both units:
        // D83D DE00 gives U+1F600. An unpaired high one becomes '_' and the next unit is decoded
        // on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const char32_t low = static_cast<char32_t>((utf16be[2 * i + 2] << 8) | utf16be[2 * i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = U'_';
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = U'_';
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string CleanFileName(std::string_view utf8, std::string_view reservedPrefix) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // An invalid byte becomes '_' and decoding resumes one byte later, so a broken three-byte
        // sequence can give up to three underscores.
        const std::size_t n = Utf8SequenceLength(utf8, i);
        if (n == 0) {
            out += '_';
            ++i;
            continue;
        }
        const auto b = static_cast<unsigned char>(utf8[i]);
        // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls.
        const bool c1Control = n == 2 && b == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
        if (n == 1 && (b < 0x20 || b == 0x7F || b == '/' || b == '\\')) {
            out += '_';
        } else if (c1Control) {
            out += '_';
        } else {
            out.append(utf8.substr(i, n));
        }
        i += n;
    }
    out = Shorten(out, kMaxCleanNameBytes);
    // The checks follow the cut, so they see the final text.
    if (out.empty() || out == "." || out == "..") return "unnamed";
    // ".obex-in-x" becomes "_.obex-in-x"; it is cut again because the added '_' can push it past
    // the limit.
    if (!reservedPrefix.empty() && out.rfind(reservedPrefix, 0) == 0) out = Shorten("_" + out, kMaxCleanNameBytes);
    return out;
}

std::string ReceivedFileName(std::string_view utf8) {
    const std::size_t slash = utf8.find_last_of("/\\");
    // Taking the base name first means "dir/a.txt" gives "a.txt", not the "dir_a.txt"
    // CleanFileName would make of it.
    return CleanFileName(slash == std::string_view::npos ? utf8 : utf8.substr(slash + 1));
}

}  // namespace tavrin::obexserver
