#pragma once
// `tavrin-cli get`: one download through the download component, driven on
// the calling thread's message loop.
//
// Success is the component's OnCompleted and nothing else: the file is then
// renamed from FILE.part to FILE. A FILE that is not a regular file (a
// device, a FIFO, "-" for standard output) is written into directly, with
// no working file and no rename. Any error event ends the run with
// "error CODE: TEXT" on stderr (the engine's codes and texts; 3 "Time out!"
// when nothing moved for --timeout milliseconds). A server that closes the
// connection before the whole body arrived (short of Content-Length, inside
// a chunked body or before its last chunk, or an FTP data connection short
// of the size) ends it with
//   error 0: Connection closed before the whole file arrived
// (in the language chosen with --lang).
#include <string>
#include <vector>

namespace tavrin::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// `args` are the words after "get"; returns the exit status.
int RunGetCommand(const std::vector<std::string>& args);

}  // namespace tavrin::cli
