// `tavrin-cli push`.
#include "cli/PushCommand.h"

#include "bluetooth/BFAuthenticator.h"
#include "bluetooth/BFDiscovery.h"
#include "cli/PairingPrompt.h"
#include "obex/BFObjectPushClient.h"
#include "platform/KeyStore.h"

#include <charconv>
#include <exception>
#include <iostream>
#include <optional>

namespace tavrin::cli {

const char* const kPushUsage =
    "Usage: tavrin-cli push ADDRESS FILE... [--packet-size N] [--read-timeout MS] [--connect-timeout MS]\n"
    "                       [--pin PIN] [--pair-yes]\n";

namespace {

template <typename T>
bool ParseNumber(const std::string& text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// The text of an error on one line.
std::string OneLine(std::string text) {
    std::string out;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!inBreak) out += ' ';
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Whether the radio's stack pairs through a daemon of its own, as its
// pairing part says (BFStackPairing.h); making the part starts nothing.
bool PairsThroughOwnDaemon(const bluetooth::TBFAPI& api, const bluetooth::TBFBluetoothRadio& radio) {
    const bluetooth::TBFStackBackend* backend = api.Backend(radio.API);
    if (backend == nullptr) return false;
    const auto pairing = backend->MakePairing();
    return pairing != nullptr && pairing->OwnPairing();
}

}  // namespace

bool ParsePushArguments(const std::vector<std::string>& args, PushRequest& request, std::string& error) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--pair-yes") {
            request.pairYes = true;
            continue;
        }
        if (arg == "--pin") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "--pin needs a PIN";
                return false;
            }
            request.pin = args[++i];
            continue;
        }
        const bool numeric = arg == "--packet-size" || arg == "--read-timeout" || arg == "--connect-timeout";
        if (!numeric) {
            if (arg.rfind("--", 0) == 0) {
                error = "unknown option " + arg;
                return false;
            }
            positional.push_back(arg);
            continue;
        }
        std::uint32_t value = 0;
        if (i + 1 >= args.size() || !ParseNumber(args[i + 1], value) || value == 0) {
            error = arg + " needs a positive number";
            return false;
        }
        ++i;
        if (arg == "--packet-size") {
            if (value > 0xFFFF) {
                error = "--packet-size is at most 65535";
                return false;
            }
            request.packetSize = static_cast<std::uint16_t>(value);
        } else if (arg == "--read-timeout") {
            request.readTimeOutMs = value;
        } else {
            request.connectTimeOutMs = value;
        }
    }
    if (positional.size() < 2) {
        error = "give an address and at least one file";
        return false;
    }
    request.address = positional.front();
    request.files.assign(positional.begin() + 1, positional.end());
    return true;
}

int RunPushCommand(bluetooth::TBFAPI& api, const PushRequest& request, std::ostream& out, std::ostream& err) {
    // A phone that is not paired yet, reached through a stack that pairs
    // through a daemon of its own (BlueZ), pairs through our agent, which
    // asks the command line's prompt (questions and codes on stderr); the
    // authenticator opens only once the radio's stack turns out to be one.
    TCliPairingPrompt prompt(request.pin, request.pairYes, std::cin, err, TCliPairingPrompt::StdinIsTerminal());
    platform::KeyStore keys;
    bluetooth::TBFAuthenticator authenticator(api, keys, &prompt);
    obex::TBFClientContext context;
    context.API = &api;
    context.Authenticator = &authenticator;
    obex::TBFObjectPushClient client(context);
    try {
        client.BluetoothTransport().SetAddress(request.address);
        if (request.packetSize != 0) client.SetPacketSize(request.packetSize);
        if (request.readTimeOutMs != 0) client.SetReadTimeOut(request.readTimeOutMs);
        if (request.connectTimeOutMs != 0) client.SetConnectTimeOut(request.connectTimeOutMs);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 2;
    }

    std::string linkError;
    try {
        bluetooth::TBFAPIInfo(api).Refresh();
        std::optional<bluetooth::TBFBluetoothRadio> radio;
        try {
            radio = bluetooth::FirstRadio(api);
        } catch (const std::exception&) {
            radio.reset();  // a radio query that fails counts as no radio
        }
        if (radio) client.BluetoothTransport().SetRadio(&*radio);
        if (radio && PairsThroughOwnDaemon(api, *radio)) {
            try {
                authenticator.Open();
            } catch (const std::exception&) {
                // Without our agent the desktop's own answers the pairing.
            }
        }
        client.Open();  // without a radio it raises "Radio module required"
    } catch (const std::exception& e) {
        linkError = OneLine(e.what());
        // Why nothing could be sent, once, where scripts and users look for
        // errors (for example obexd missing on a BlueZ desktop).
        err << "tavrin-cli push: " << linkError << "\n";
    }

    bool allSent = true;
    for (const std::string& file : request.files) {
        if (!linkError.empty()) {
            out << "failed " << file << ": " << linkError << "\n";
            allSent = false;
            continue;
        }
        try {
            client.PutFile(file);
            out << "ok " << file << "\n";
        } catch (const std::exception& e) {
            out << "failed " << file << ": " << OneLine(e.what()) << "\n";
            allSent = false;
        }
        out.flush();
    }
    client.Close();
    authenticator.Close();
    return allSent ? 0 : 1;
}

int RunPushCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    PushRequest request;
    std::string error;
    if (!ParsePushArguments(args, request, error)) {
        err << "tavrin-cli push: " << error << "\n" << kPushUsage;
        return 2;
    }
    const bluetooth::TBFLibrarySearch search = bluetooth::TBFLibrarySearch::Default();
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    return RunPushCommand(api, request, out, err);
}

}  // namespace tavrin::cli
