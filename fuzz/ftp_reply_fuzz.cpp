// links: tavrin_download
// Arbitrary control-connection bytes, cut into arbitrary reads, driving the
// reply reader and the FTP dialogue. Input layout:
//   byte 0  switches: 1 PORT mode, 2 resume at 500, 4/8 language,
//           16 server address known, 32 no listening socket,
//           64 data connect fails, 128 control closes before data
//   byte 1  seed for the read sizes
//   rest    what the server sends
// Checked: no crash, no command that holds CR, LF or NUL (a reply must never
// be able to inject a command), the state stays one of the known states, and
// nothing at all happens once every socket was closed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/FtpDialogue.h"

namespace {

using tavrin::download::DownloadError;
using tavrin::download::FtpDialogue;
using tavrin::download::DownloadSettings;
using tavrin::download::FtpLogin;
using tavrin::download::FtpSink;
using tavrin::download::TransferState;

void Require(bool condition) {
    if (!condition) std::abort();
}

class CheckingSink : public FtpSink {
public:
    bool closedAll = false;
    bool listenFails = false;
    bool connectFails = false;

    void SendCommand(const std::string& command) override {
        Alive();
        Require(command.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    }
    void Message(const std::string&, int type) override {
        Alive();
        Require(type == 1 || type == 2);
    }
    void Error(const DownloadError&) override { Alive(); }
    int OpenListen(int portBase) override {
        Alive();
        Require(portBase > 0);
        return listenFails ? -1 : std::min(portBase, 65535);
    }
    bool ConnectData(const std::string& host, uint16_t port) override {
        Alive();
        Require(!host.empty() && port != 0);
        return !connectFails;
    }
    void CloseData() override { Alive(); }
    void CloseAll() override {
        Alive();
        closedAll = true;
    }
    void RewindFile() override { Alive(); }
    void Complete() override {}
    void Closed() override {}

private:
    void Alive() const { Require(!closedAll); }
};

bool KnownState(int state) {
    return std::find(std::begin(FtpDialogue::kKnownStates), std::end(FtpDialogue::kKnownStates), state) !=
           std::end(FtpDialogue::kKnownStates);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    uint32_t seed = data[1] | 0x100u;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    DownloadSettings settings;
    settings.FtpPASVMode = (flags & 1) == 0;
    const int languages[] = {1033, 2052, 1028, 3076};
    settings.LanguageID = languages[(flags >> 2) & 3];

    TransferState transfer;
    if (flags & 2) transfer.StartOffset = transfer.Position = 500;
    CheckingSink sink;
    sink.listenFails = (flags & 32) != 0;
    sink.connectFails = (flags & 64) != 0;

    FtpDialogue dialogue(settings, FtpLogin{"anonymous", "guest@", "/pub/a.jar"}, transfer, sink);
    dialogue.OnConnected("192.168.1.5", 40000, (flags & 16) ? "192.168.1.9" : "");

    std::size_t at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = 1 + (seed >> 16) % 64;
        dialogue.OnControlData(stream.substr(at, n));
        at += n;
        Require(KnownState(dialogue.FtpState()));
        if (dialogue.FtpState() == 12 && !dialogue.DataLinked() && !dialogue.Finished()) {
            dialogue.OnDataConnected();
        }
        if (dialogue.DataLinked()) transfer.Position += static_cast<int64_t>(n) * 10;
    }

    if (flags & 128) {
        dialogue.OnControlClosed();
        dialogue.OnDataClosed();
    } else {
        dialogue.OnDataClosed();
        dialogue.OnControlClosed();
    }
    Require(dialogue.Finished() && sink.closedAll);
    Require(KnownState(dialogue.FtpState()));
    dialogue.OnControlData("220 after the end\r\n");
    return 0;
}
