#pragma once
// Text conversion and line-oriented text files.
//
// Files are written in UTF-8 with CRLF line ends. The encoding of a file is
// decided line by line: a line that is valid UTF-8 is UTF-8, any other line
// is GBK (code page 936), so that list and settings files of a Windows
// installation still load and one such line in a UTF-8 file garbles nothing
// else. Bytes that are not valid GBK either are kept as they are, and such a
// line is written back as the bytes it was read from, so nothing of a
// damaged line is lost.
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

// One line of a file (no line end in it) -> text: valid UTF-8 stays,
// anything else is decoded as GBK.
std::string DecodeLine(std::string_view bytes);
// Text -> the bytes of its line in a file. Valid UTF-8 stays. A line that is
// not (one DecodeLine read from GBK with bytes GBK cannot decode) goes back
// to the GBK bytes it came from, which DecodeLine turns into the same text
// again; what cannot be written so has its stray bytes written as U+FFFD.
std::string EncodeLine(std::string_view text);

// File bytes -> UTF-8 text: a UTF-8 byte-order mark is dropped and each
// line is decoded on its own (DecodeLine); the line ends stay.
std::string DecodeFileText(std::string_view bytes);
// File bytes -> lines: the byte-order mark dropped, SplitLines, DecodeLine
// for each line.
std::vector<std::string> DecodeTextLines(std::string_view bytes);

// Splits text into lines: CR, LF and CRLF each end a line. A last line
// without an end still counts; a final line end gives no extra empty line.
// NUL bytes are ordinary characters.
std::vector<std::string> SplitLines(std::string_view text);

// Whole file as bytes. Returns false when the file cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// DecodeTextLines of the file's bytes. False when unreadable.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Writes the bytes to a temporary file in the same folder, flushes it to
// disk and renames it over `path`, so a crash or a full disk leaves either
// the old file or the new one, never a half-written one. Throws SystemError
// (and removes the temporary file). The new file keeps the old one's mode
// (0644 for a new file); when `path` is a symbolic link, the file it points
// to is replaced and the link stays.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Each line through EncodeLine, followed by CRLF, through WriteFileAtomic.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// ASCII-only case folding: the system's texts compare without regard to the
// case of Latin letters; Chinese has no case.
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace tavrin::platform
