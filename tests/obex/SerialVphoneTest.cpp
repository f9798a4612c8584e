// The Object Push client on the serial-port transport against the virtual
// phone on a pty: the modem dialogue (with and without an init command, and
// a modem that refuses the init command) and then a whole object that must
// arrive byte for byte.
#include "bluetooth/BFError.h"
#include "obex/BFObjectPushClient.h"
#include "platform/ComPorts.h"
#include "tests/obex/VphoneHarness.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace tavrin::vphonetest {
namespace {

using testsupport::ScratchFolder;

TEST(SerialToVphone, ModemDialogueThenTheObjectArrives) {
    struct Case {
        const char* name;
        std::string init;
        std::string refuse;  // vphone answers ERROR to AT lines containing this
        bool sent;
    };
    const std::vector<Case> cases = {
        {"NoInitCommand", "", "", true},
        {"InitCommandAccepted", "at+cprot=0", "", true},
        {"InitCommandRefused", "at+cprot=0", "CPROT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder inbox;
        std::vector<std::string> args{"--pty", "--inbox", inbox.path()};
        if (!c.refuse.empty()) args.insert(args.end(), {"--at-error", c.refuse});
        Vphone phone(args);
        const auto line = phone.Line();
        ASSERT_TRUE(line && line->rfind("/dev/", 0) == 0) << line.value_or("none");

        platform::ComPortTable ports;
        ASSERT_TRUE(ports.Register("COM5", *line));
        ScratchFolder source;
        const std::string file = source.path() + "serial-" + c.name + ".bin";
        const Bytes data = Pattern(70000);
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }

        obex::TBFObjectPushClient client(obex::TBFClientContext{nullptr, &ports, nullptr});
        client.SetTransport(bluetooth::atCOM);
        client.COMPortTransport().SetPort(5);
        client.COMPortTransport().SetInitCommand(c.init);
        if (c.sent) {
            client.Open();
            client.PutFile(file);
            client.Close();
            EXPECT_EQ(ReadFileBytes(inbox.path() + "serial-" + c.name + ".bin"), data);
        } else {
            EXPECT_THROW(client.Open(), bluetooth::EBFError);
            EXPECT_FALSE(client.Active());
        }
    }
}

}  // namespace
}  // namespace tavrin::vphonetest
