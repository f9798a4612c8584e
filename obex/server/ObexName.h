#pragma once
// Names of incoming objects. An OBEX Name is UTF-16 big-endian text the
// peer chose; before it names a file it is cleaned here, the same way for
// vphone's inbox and for the program's receive folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::obexserver {

// Temporary files of an object that is still arriving start with this; no
// cleaned name does, so a peer cannot name (and so replace or reveal) one.
inline constexpr std::string_view kIncomingPrefix = ".obex-in-";
// A cleaned name has at most this many bytes (room for " (n)" suffixes and
// the temporary prefix within the 255 bytes of a Linux file name).
inline constexpr std::size_t kMaxCleanNameBytes = 200;

// The Name header's units as UTF-8, up to the first 0 unit (the terminator,
// or an early one: the rest is not part of the name). An odd trailing byte
// is ignored; an unpaired surrogate becomes '_'.
std::string DecodeObexName(const std::uint8_t* utf16be, std::size_t bytes);

// A name as a file name inside one folder: valid UTF-8 (each byte of an
// invalid sequence becomes '_'), no '/' or '\' and no control character
// (each becomes '_'), never "", "." or ".." (then "unnamed"), at most
// kMaxCleanNameBytes bytes (cut at a character boundary; a short extension
// is kept), never starting with `reservedPrefix` (the writer's temporary
// names; a '_' goes in front). Characters FAT cannot hold (: ? * " < > |)
// stay: Linux allows them.
std::string CleanFileName(std::string_view utf8, std::string_view reservedPrefix = kIncomingPrefix);

// What a received object is called: the base name of the peer's name (the
// text after its last '/' or '\'), then CleanFileName. "../x" and "/etc/x"
// are "x".
std::string ReceivedFileName(std::string_view utf8);

}  // namespace tavrin::obexserver
