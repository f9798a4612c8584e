#pragma once
// Two private message buses for one test: a system-like bus and a session
// bus, each a dbus-daemon of its own on a socket in a scratch folder, so
// BlueZ and obexd can be played by mock services without touching the
// machine's buses. While the object lives, DBUS_SYSTEM_BUS_ADDRESS and
// DBUS_SESSION_BUS_ADDRESS name them (for the test process and every child
// it starts); the destructor ends the mocks and the daemons and puts the
// variables back.
//
// The session bus can start services on demand from a folder of .service
// files (activation), for the cases where obexd is started by the bus; the
// system bus activates nothing.
//
// Mocks are python3-dbusmock processes running one of our templates
// (tests/bluez/*.py): `StartMock` returns once the mock owns its name.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace tavrin::e2e {
class ChildProcess;
}

namespace tavrin::testsupport {

class PrivateBuses {
public:
    enum class Bus { System, Session };

    // Raises std::runtime_error (with the daemon's log) when a bus does not
    // come up within ten seconds.
    explicit PrivateBuses(std::string sessionServiceFolder = {});
    ~PrivateBuses();
    PrivateBuses(const PrivateBuses&) = delete;
    PrivateBuses& operator=(const PrivateBuses&) = delete;

    const std::string& SystemAddress() const { return systemAddress_; }
    const std::string& SessionAddress() const { return sessionAddress_; }
    // A scratch folder of the buses' own (logs, sockets).
    const ScratchFolder& Folder() const { return folder_; }

    // Starts `python3 -m dbusmock` with the template file on the bus (the
    // template's BUS_NAME is `name`), `parametersJson` as its -p argument
    // when not empty, and waits until `name` has an owner. Raises
    // std::runtime_error with the mock's log when it does not come up
    // within ten seconds. Returns the mock's index for StopMock.
    std::size_t StartMock(Bus bus, const std::string& templatePath, const std::string& name,
                          const std::string& parametersJson = {});
    // Ends a mock (its name goes away from the bus).
    void StopMock(std::size_t index);
    // The mock's output so far (for a failing test's message).
    std::string MockLog(std::size_t index) const;

    // Whether `name` has an owner on the bus now.
    bool HasOwner(Bus bus, const std::string& name) const;

    // The path of a template under tests/bluez/ of the source tree.
    static std::string Template(const std::string& fileName);

private:
    std::unique_ptr<e2e::ChildProcess> StartDaemon(const std::string& label, const std::string& socket,
                                                   const std::string& serviceFolder);

    ScratchFolder folder_;
    std::string systemAddress_, sessionAddress_;
    std::string oldSystem_, oldSession_;
    bool hadSystem_ = false, hadSession_ = false;
    std::vector<std::unique_ptr<e2e::ChildProcess>> daemons_;
    std::vector<std::unique_ptr<e2e::ChildProcess>> mocks_;
};

}  // namespace tavrin::testsupport
