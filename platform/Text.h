#pragma once
// Text conversion and line-oriented text files.
//
// Files are written in UTF-8 with CRLF line ends. A file that is not valid
// UTF-8 as a whole is read as GBK (code page 936), so that list and settings
// files of a Windows installation still load. Bytes that are not valid GBK
// either are kept as they are, so nothing of a damaged file is lost.
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

bool IsValidUtf8(std::string_view bytes);
// The bytes with every byte that is not part of a well-formed UTF-8
// sequence replaced by U+FFFD (text to be written as a UTF-8 file).
std::string ToValidUtf8(std::string_view bytes);

// GBK -> UTF-8. Invalid bytes are copied through unchanged.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 -> GBK. Characters GBK cannot hold become '?'. Bytes that are not
// UTF-8 (raw bytes GbkToUtf8 kept) go out unchanged, so GbkToUtf8 followed
// by Utf8ToGbk gives back any input byte for byte.
std::string Utf8ToGbk(std::string_view utf8);

// File bytes -> UTF-8 text: a UTF-8 byte-order mark is dropped; valid UTF-8
// stays; anything else is decoded as GBK.
std::string DecodeFileText(std::string_view bytes);

// Splits text into lines: CR, LF and CRLF each end a line. A last line
// without an end still counts; a final line end gives no extra empty line.
// NUL bytes are ordinary characters.
std::vector<std::string> SplitLines(std::string_view text);

// Whole file as bytes. Returns false when the file cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// ReadFileBytes + DecodeFileText + SplitLines. False when unreadable.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Writes the bytes to a temporary file in the same folder, flushes it to
// disk and renames it over `path`, so a crash or a full disk leaves either
// the old file or the new one, never a half-written one. Throws SystemError
// (and removes the temporary file). The new file keeps the old one's mode
// (0644 for a new file); when `path` is a symbolic link, the file it points
// to is replaced and the link stays.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Each line followed by CRLF, in UTF-8, through WriteFileAtomic. Bytes that
// are not UTF-8 (kept from a damaged GBK file) are written as U+FFFD, since
// a file that is not valid UTF-8 would be read back as GBK as a whole.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// ASCII-only case folding: the system's texts compare without regard to the
// case of Latin letters; Chinese has no case.
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace tavrin::platform
