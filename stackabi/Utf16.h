#pragma once
// UTF-8 to UTF-16 and back: the stacks' wide text fields, and the program's
// one converter (Bluetooth device and PIN texts, OBEX names). The UTF-8
// reading here is the one every text conversion of the program uses
// (platform/Text.cpp too). Header-only and standard library only, so a stack
// library, which links nothing of the program, uses the same code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::stackabi {

// One UTF-8 sequence: its code point and how many bytes it takes.
struct Utf8Sequence {
    char32_t codePoint = 0;
    std::size_t length = 0;  // 0: the bytes there are no well-formed sequence
};

// The well-formed UTF-8 sequence at p (before end), strictly: a lead byte
// with exactly its continuation bytes, no overlong form, no surrogate,
// nothing above U+10FFFF. Anything else has length 0, so that the caller
// replaces the one byte at p and reads on from the next.
inline Utf8Sequence DecodeUtf8(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80) return {c, 1};
    const auto avail = static_cast<std::size_t>(end - p);
    const auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(1)) return {};
        return {static_cast<char32_t>(((c & 0x1Fu) << 6) | (p[1] & 0x3Fu)), 2};
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return {};
        if (c == 0xE0 && p[1] < 0xA0) return {};   // overlong
        if (c == 0xED && p[1] >= 0xA0) return {};  // surrogate
        return {static_cast<char32_t>(((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)), 3};
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return {};
        if (c == 0xF0 && p[1] < 0x90) return {};   // overlong
        if (c == 0xF4 && p[1] >= 0x90) return {};  // above U+10FFFF
        return {static_cast<char32_t>(((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                                      (p[3] & 0x3Fu)),
                4};
    }
    return {};  // a continuation byte, C0, C1 or F5..FF
}

// UTF-8 to UTF-16 code units; each byte that is not part of a well-formed
// sequence (DecodeUtf8) becomes one U+FFFD.
inline std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const Utf8Sequence s = DecodeUtf8(p, end);
        char32_t cp = s.codePoint;
        if (s.length == 0) {
            cp = 0xFFFD;
            ++p;
        } else {
            p += s.length;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Appends code point `cp` as UTF-8.
inline void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 code units to UTF-8, up to the first 0 unit or the end; an
// unpaired surrogate becomes U+FFFD.
inline std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        const std::uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace tavrin::stackabi
