#pragma once
// Text notes: a text the user typed, saved as a file for the phone (plain
// text or vNote) and added to the current list in state 1.
//
// Notes are written into "Notes/" below the TmpFile folder, never into
// TmpFile itself, so that nothing that makes or removes scratch files there
// under an entry's file name can touch a note.
//
// The plain-text note is written in GBK, the code page phones of the
// system's market read (and the one the system's own notes had), when the
// text holds only characters GBK has; a text with others (emoji, rare
// characters) is written as UTF-8 with a byte-order mark instead, so that
// no character turns into "?".
#include <string>
#include <string_view>

#include "app/tasks/TaskHost.h"

namespace tavrin::model {
class TFileLists;
}
namespace tavrin::platform {
class ReentrantLock;
}

namespace tavrin::tasks {

// The notes folder below a TmpFile folder ("…/TmpFile/" -> "…/TmpFile/Notes/").
std::string NotesFolder(const std::string& tmpFileFolder);

// The note's file name: the given name with ".txt" (".vnt") appended unless
// it ends so (any letter case); an empty name gives "Note.txt" ("Note.vnt").
// Characters a name may not hold (? / \ : * " < > | and control
// characters) become "_", and a name of dots only becomes "Note", so the
// note stays in its folder.
std::string NoteFileName(bool plainText, std::string_view name);

// The text with every line end (LF, CR or CRLF) as CRLF.
std::string WithCrLf(std::string_view text);

// The vNote file: "BEGIN:VNOTE", "VERSION:1.1", the body line, "END:VNOTE",
// each ended by CRLF. A pure ASCII text gives "BODY:" + the text; any other
// "BODY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" + every byte of its UTF-8
// form as "=XX" (upper-case hex, no soft line breaks). Line ends in the text
// are CRLF (WithCrLf).
std::string VNoteBytes(std::string_view utf8Text);
// The plain-text file: the text (CRLF line ends) in GBK, or UTF-8 with a
// byte-order mark when GBK cannot hold it, followed by CRLF.
std::string PlainNoteBytes(std::string_view utf8Text);

// Writes the note into `notesFolder` (created when missing) under the name,
// or the first free "name(n).ext" when a file of that name exists (a note
// never replaces another, nor anything that is not a regular file), then AddLocalFile(path, 1) and the current
// view is rebuilt, under the worker lock. A write failure shows "file I/O
// Error." (error) and then "无法生成" (information); false.
bool SaveTextNote(model::TFileLists& lists, platform::ReentrantLock& workerLock, ITaskHost& host,
                  const std::string& notesFolder, bool plainText, std::string_view fileName,
                  std::string_view text);

}  // namespace tavrin::tasks
