#pragma once
// Names and folders of downloads: what a download task's file is called and
// where it lands. Pure functions (the clock is passed in), so every rule is
// tested on its own.
//
// A task's file never lands outside its folder: a name is a single path
// component; one with a separator, a character Windows forbids in names, a
// control character, or nothing but dots and blanks is not used.
#include <ctime>
#include <string>
#include <string_view>

namespace tavrin::tasks {

// The text after the last "/" of the address (the whole address without one).
std::string FileNameFromUrl(std::string_view url);

// True when `name` holds none of ? / \ : * " < > | (the characters a given
// file name may not carry).
bool HasNoForbiddenCharacter(std::string_view name);

// A name the caller gave (the dialog's "另存名称"): used when it is not empty
// and passes HasNoForbiddenCharacter, else the name derived from the address.
std::string GivenOrUrlName(std::string_view given, std::string_view url);

// The task's rule for its file name, from a given or derived name:
//  - the 4-character windows are tried from the last four characters
//    backwards; the first that is a known phone file extension cuts the name
//    right after it (a.mp3?id=5 -> a.mp3) and is remembered;
//  - a name that passes the character test and has a "." is used; one
//    without a "." gets the remembered extension (possibly none);
//  - anything else becomes the local time "HH-MM-SS" + the extension.
// On top of that a name must stay inside its folder: control characters
// become "_", surrounding blanks go, and "", "." , ".." or a name of dots
// only become the time name as well; a name longer than 200 bytes is cut
// (on a character boundary) keeping its extension.
std::string SettleTaskFileName(std::string_view name, const std::tm& now);

// "name(1).ext", "name(2).ext", ...: the n-th alternative of a file name
// (n >= 1); the extension is the part from the last "." (none for a name
// without one, or one that starts with its only ".").
std::string NumberedName(std::string_view name, int n);

// The size text of a download from its length in bytes: length / 1000 + "K"
// up to 1,000,000 bytes, else length / 1,000,000 + "M", in the shortest
// decimal form cut after one digit behind the point (1234567 -> "1.2M",
// 1500 -> "1.5K", 2000 -> "2K").
std::string DownloadSizeText(long long length);

// A folder ending in "/".
std::string WithSlash(std::string folder);

// The folder rule of AddDownloadTask: an empty or relative folder, or one
// that does not exist and cannot be created with its parents, gives
// `defaultFolder`; the result ends in "/".
std::string SettleFolder(const std::string& folder, const std::string& defaultFolder);

// "HH-MM-SS".
std::string TimeName(const std::tm& now);

}  // namespace tavrin::tasks
