#pragma once
// The file entry: one file that was downloaded, added by the user or sent to
// a phone. An entry is stored and exchanged as one line of fifteen fields
// joined by TAB; the line is also the entry's identity inside a list.
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::model {

// Entry states.
enum : int {
    stDownloading = 0,
    stWaiting = 1,      // ready to be sent
    stSent = 2,
    stSendFailed = 3,
    stDownloadFailed = 4,
    stRecycled = 5,     // a label only; no operation assigns it
    stMissing = 6,      // the file was gone when a send run reached it
};

// May a send run (to a phone or a drive) take an entry in this state:
// waiting, already sent once, or failed before.
constexpr bool IsSendable(int state) { return state >= stWaiting && state <= stSendFailed; }

// The fields in line order. Text fields never hold TAB, CR or LF (see
// EncodeEntry).
struct TFileInfo {
    int Reserved = 0;
    int State = 0;
    std::string Title;
    std::string FileName;
    std::string FilePath;
    std::string DownUrl;
    std::string InfoUrl;
    std::string SizeText;
    std::string CreateTime;
    bool Marked = false;
    std::string IconPath;
    std::string Spare1;
    std::string Spare2;
    std::string Spare3;
    std::string ProgressText;  // transient: written into a line, never read back

    bool operator==(const TFileInfo&) const = default;
};

// A field of a line that should be a number (Reserved, State) or a boolean
// (Marked) holds something else.
class EDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fifteen fields joined by single TABs (14 TABs, none at the end).
// Reserved and State are decimal, Marked is "-1" or "0".
// A TAB, CR or LF inside a text field would shift every later field or split
// the line in two when the list is saved, so each of them is written as a
// space.
std::string EncodeEntry(const TFileInfo& entry);

// Reads `line` into `entry`, field by field: each TAB ends the text
// collected since the previous one, which goes into the next field in order.
//  - A field that no TAB ends is left as it was; the entry is not cleared
//    first. Text after the fourteenth TAB is ignored, so ProgressText keeps
//    the target's value.
//  - Reserved and State are decimal integers: an optional sign and digits,
//    nothing else (no blanks, no hex), within the range of int.
//  - Marked is a decimal number (any length; non-zero is true) or the word
//    "True" or "False" in any letter case. Blanks are not allowed either:
//    our own lines never have them, and a strict reader keeps
//    encode(decode(line)) stable.
// Throws EDecodeError on the first field that does not parse; the fields
// before it have been filled in.
void DecodeEntry(std::string_view line, TFileInfo& entry);

// True when DecodeEntry would accept the line; nothing is stored.
bool EntryLineDecodes(std::string_view line);
// The same, and the State and Marked that DecodeEntry would give a fresh
// entry (0 and false when no TAB ends that field); either may be null.
// Reads only fields 1, 2 and 10 and allocates nothing: the lists make rows
// of 100,000 lines with it.
bool PeekEntryLine(std::string_view line, int* state, bool* marked);

// Size text of a file on disk (decimal units): "无效" when the path cannot be
// opened for reading or is not a regular file (a folder, a device, a pipe:
// it is opened without blocking and never read), "空" for 0 bytes, "999B",
// "999K" (truncated), "12.34M" (hundredths truncated).
std::string SizeToText(const std::string& path);
// The same table for a known size.
std::string SizeToTextForSize(long long size);

// "YYYY-MM-DD HH:MM:SS" of a broken-down time.
std::string FormatTimeText(const std::tm& tm);
// Local time of `t` in that format.
std::string LocalTimeText(std::time_t t);
// Local time now in that format.
std::string NowTimeText();

// The file name part of a path: the text after the last '/' or '\\' (lists
// from a Windows installation hold paths with '\\'; ours use '/').
std::string FileNameOfPath(std::string_view path);

// A new entry line for a file on disk: Title and FileName = file name of the
// path, SizeText = SizeToText(path), CreateTime now, Marked true, the rest
// empty or 0.
std::string MakeLocalEntryLine(const std::string& path, int state);

// A new entry line for a download: the given values, FileName = file name
// of the path, CreateTime now, Marked true, Spare fields and ProgressText
// empty.
std::string MakeDownloadEntryLine(const std::string& title, const std::string& path, int state,
                                  const std::string& downUrl, const std::string& infoUrl,
                                  const std::string& sizeText, const std::string& iconPath);

// State labels; a state outside 0..6 has an empty label.
// Rows of the current and history views: state 0 reads "下载" + progress.
std::string RowStateLabel(int state, std::string_view progressText);
// Rows of the recycle view.
std::string RecycleStateLabel(int state);
// The state line of the properties dialog ("状态:待发送", ...).
std::string PropertiesStateLabel(int state);

}  // namespace tavrin::model
