#pragma once
// File kinds: which addresses name a phone file worth downloading.
#include <array>
#include <string_view>

namespace tavrin::site {

// The phone file suffixes in their fixed order. Each is compared with the
// last four characters of a text, so four-letter extensions are stored
// without their dot ("sisx", "mpkg"); the three-character ".rm" can never
// equal four characters and so never matches.
inline constexpr std::array<std::string_view, 41> kPhoneFileSuffixes = {
    ".mp2", ".mp3", ".mid", ".mmf", ".wav", ".aac", ".amr", ".imy", ".wma", ".mld", ".mfm",
    ".adp", ".pmd", ".rm",  ".jpg", ".gif", ".bmp", ".png", ".jar", ".jad", ".sis", "sisx",
    ".3gp", ".mp4", ".mp5", ".avi", ".hme", ".mtf", ".nth", ".sdt", ".stc", ".thm", ".tsk",
    ".utz", ".xml", ".umd", ".txt", ".rar", ".exe", ".cab", "mpkg",
};

// True when the last four characters of `text`, lower-cased (ASCII letters
// only), equal an entry of the table. A text shorter than four characters
// has no four-character suffix and is never a phone file.
bool IsPhoneFileSuffix(std::string_view text);

}  // namespace tavrin::site
