#pragma once
// Where vphone puts what it receives. An object is written to a temporary
// file in the inbox and renamed to its final name only when it is complete,
// so the inbox never shows a half-written file; an object that does not
// complete leaves nothing behind. Names are cleaned by the OBEX server's
// rule (obex/server/ObexName.h) before they get here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace vphone {

// The inbox's temporary names start with this; no cleaned name does.
inline constexpr const char* kTempPrefix = ".vphone-";

class IncomingObject {
public:
    // Creates the temporary file; null when that fails.
    static std::unique_ptr<IncomingObject> Begin(const std::string& inbox, std::string name);
    ~IncomingObject();  // removes the temporary file unless committed
    IncomingObject(const IncomingObject&) = delete;
    IncomingObject& operator=(const IncomingObject&) = delete;

    bool Write(const std::uint8_t* data, std::size_t size);
    // Renames the file to its final name (replacing an older object of that
    // name); the final path, or nullopt on failure.
    std::optional<std::string> Commit();

    const std::string& Name() const { return name_; }
    std::uint64_t Size() const { return size_; }

private:
    IncomingObject(tavrin::platform::UniqueFd fd, std::string tempPath, std::string finalPath, std::string name);

    tavrin::platform::UniqueFd fd_;
    std::string tempPath_;
    std::string finalPath_;
    std::string name_;
    std::uint64_t size_ = 0;
    bool committed_ = false;
};

}  // namespace vphone
