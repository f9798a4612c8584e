// The stand-in libraries' call log.
#include "standins/CallLog.h"

#include "standins/OwnedFd.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tavrin::standins {

void LogCall(std::string_view library, std::string_view call) {
    const char* path = std::getenv("TAVRIN_STANDIN_LOG");
    if (path == nullptr || *path == '\0') return;
    std::string line;
    line.reserve(library.size() + call.size() + 2);
    line.append(library).append(":").append(call).append("\n");
    const OwnedFd fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return;
    // A log line is tiny; a short write only loses test evidence, never data.
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), line.data(), line.size());
}

}  // namespace tavrin::standins
