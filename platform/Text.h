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
//
// Text in memory is UTF-8, but a file path is bytes: a file named in GBK,
// Latin-1 or any other bytes ("\xC3\xD4\xB9\xAC.jar") keeps those bytes in
// its line, and they must come back from the file exactly. A line that is
// not valid UTF-8 is written in the first of these forms that reads back as
// the same bytes:
//   1. the GBK bytes it was read from (a line of an old Windows file);
//   2. UTF-8 in which each byte that is no part of a UTF-8 character is
//      escaped as the three bytes of U+DC00 + byte, the way a lone surrogate
//      would be written (ED B2 80 .. ED B3 BF, "surrogateescape").
// Strict UTF-8 has no surrogates, so form 2 is no valid UTF-8 and an old
// UTF-8 line never reads as it. On reading, a line that is not valid UTF-8
// but is UTF-8 characters and such escapes (at least one) gives back the
// escaped bytes; any other line that is not UTF-8 is GBK as before. A GBK
// line of an old file is read otherwise only if all its bytes pair up as
// UTF-8 characters and these escapes, as unlikely as GBK text that passes
// for UTF-8, which the line rule already accepts.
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

// One line of a file (no line end in it) -> text: valid UTF-8 stays, a line
// with escaped bytes gives back those bytes, anything else is decoded as GBK.
std::string DecodeLine(std::string_view bytes);
// Text -> the bytes of its line in a file, which DecodeLine turns into the
// same text again, byte for byte. Valid UTF-8 stays. A line that is not goes
// back to the GBK bytes it came from when they read back as it; otherwise
// its stray bytes are escaped (see the top of this file).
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
// (and removes the temporary file). What the program writes (lists,
// settings, keys, notes) is for its user alone: a new file gets mode 0600,
// a replaced one keeps its owner's read and write bits and loses the rest
// (0644 becomes 0600, 0400 stays 0400). When `path` is a symbolic link, the
// file it points to is replaced and the link stays.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Each line through EncodeLine, followed by CRLF, through WriteFileAtomic.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

// ASCII-only case folding: the system's texts compare without regard to the
// case of Latin letters; Chinese has no case.
std::string AsciiLower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

// `text` without the characters of `chars` at either end (default: blank,
// tab, CR, LF).
std::string_view Trim(std::string_view text, std::string_view chars = " \t\r\n");
// `text` without control characters and blanks (every byte up to 0x20) at
// either end, as the system trims what a user typed or a page sent.
std::string_view TrimControl(std::string_view text);

}  // namespace tavrin::platform
