// `tavrin-cli push`.
#include "cli/PushCommand.h"

#include "bluetooth/BFAuthenticator.h"
#include "bluetooth/BFDiscovery.h"
#include "cli/PairingPrompt.h"
#include "obex/BFObjectPushClient.h"
#include "platform/KeyStore.h"

#include "app/model/PhoneList.h"
#include "platform/MessageLoop.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrin::cli {

const char* const kPushUsage =
    "Usage: tavrin-cli push ADDRESS[,ADDRESS...] FILE... [--packet-size N] [--read-timeout MS] [--connect-timeout MS]\n"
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
    request.addresses = model::SplitPhoneList(positional.front());
    if (request.addresses.empty()) {
        error = "give an address and at least one file";
        return false;
    }
    request.files.assign(positional.begin() + 1, positional.end());
    return true;
}

namespace {

// One phone's client with the request's settings; raises for a malformed
// address or setting.
std::unique_ptr<obex::TBFObjectPushClient> MakeClient(bluetooth::TBFAPI& api,
                                                      bluetooth::TBFAuthenticator& authenticator,
                                                      const PushRequest& request, const std::string& address) {
    obex::TBFClientContext context;
    context.API = &api;
    context.Authenticator = &authenticator;
    auto client = std::make_unique<obex::TBFObjectPushClient>(context);
    client->BluetoothTransport().SetAddress(address);
    if (request.packetSize != 0) client->SetPacketSize(request.packetSize);
    if (request.readTimeOutMs != 0) client->SetReadTimeOut(request.readTimeOutMs);
    if (request.connectTimeOutMs != 0) client->SetConnectTimeOut(request.connectTimeOutMs);
    return client;
}

// The first radio of the stacks `api` detected when it was made, just
// before (none: the open says why); the authenticator opened when that
// radio's stack pairs through a daemon of its own.
std::optional<bluetooth::TBFBluetoothRadio> PrepareRadio(bluetooth::TBFAPI& api,
                                                         bluetooth::TBFAuthenticator& authenticator) {
    std::optional<bluetooth::TBFBluetoothRadio> radio;
    try {
        radio = bluetooth::FirstRadio(api);
    } catch (const std::exception&) {
        radio.reset();  // a radio query that fails counts as no radio
    }
    if (radio && PairsThroughOwnDaemon(api, *radio)) {
        try {
            authenticator.Open();
        } catch (const std::exception&) {
            // Without our agent the desktop's own answers the pairing.
        }
    }
    return radio;
}

// Where the lines of several phones meet: each line whole, in the order
// they come.
class LineSink {
public:
    LineSink(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void Out(const std::string& line) {
        std::lock_guard guard(mutex_);
        out_ << line << "\n";
        out_.flush();
    }
    void Err(const std::string& line) {
        std::lock_guard guard(mutex_);
        err_ << line << "\n";
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
};

// Opens the client and puts every file, one line each (after `prefix`);
// true when every file was sent. `radio` is the radio prepared before (or
// none).
bool PushFiles(obex::TBFObjectPushClient& client, const std::optional<bluetooth::TBFBluetoothRadio>& radio,
               const std::vector<std::string>& files, const std::string& prefix, LineSink& sink) {
    std::string linkError;
    try {
        if (radio) client.BluetoothTransport().SetRadio(&*radio);
        client.Open();  // without a radio it raises "Radio module required"
    } catch (const std::exception& e) {
        linkError = OneLine(e.what());
        // Why nothing could be sent, once, where scripts and users look for
        // errors (for example obexd missing on a BlueZ desktop).
        sink.Err("tavrin-cli push: " + prefix + linkError);
    }
    bool allSent = true;
    for (const std::string& file : files) {
        if (!linkError.empty()) {
            sink.Out(prefix + "failed " + file + ": " + linkError);
            allSent = false;
            continue;
        }
        try {
            client.PutFile(file);
            sink.Out(prefix + "ok " + file);
        } catch (const std::exception& e) {
            sink.Out(prefix + "failed " + file + ": " + OneLine(e.what()));
            allSent = false;
        }
    }
    client.Close();
    return allSent;
}

// Several phones at once: one thread and one client (so one push session)
// per phone, at most kRadioSessions at once; the others wait for a free
// one. Each thread makes its client, so the client's window is handled
// where it waits; this thread keeps handling its own messages (the
// authenticator's PIN and pairing requests come here) until all are done.
bool PushToSeveral(bluetooth::TBFAPI& api, bluetooth::TBFAuthenticator& authenticator, const PushRequest& request,
                   const std::optional<bluetooth::TBFBluetoothRadio>& radio, LineSink& sink) {
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t open = 0;
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> allSent{true};
    std::vector<std::thread> threads;
    for (const std::string& address : request.addresses) {
        threads.emplace_back([&, address] {
            {
                std::unique_lock guard(mutex);
                freed.wait(guard, [&] { return open < bluetooth::kRadioSessions; });
                ++open;
            }
            try {
                auto client = MakeClient(api, authenticator, request, address);
                if (!PushFiles(*client, radio, request.files, address + " ", sink)) allSent = false;
            } catch (const std::exception& e) {
                sink.Err("tavrin-cli push: " + address + " " + OneLine(e.what()));
                allSent = false;
            }
            {
                std::lock_guard guard(mutex);
                --open;
            }
            freed.notify_all();
            ++finished;
        });
    }
    while (finished < threads.size()) platform::MessageLoop::Wait(10);
    for (std::thread& thread : threads) thread.join();
    return allSent;
}

}  // namespace

int RunPushCommand(bluetooth::TBFAPI& api, const PushRequest& request, std::ostream& out, std::ostream& err) {
    // `api` was made (and its stacks detected) just before.
    // A phone that is not paired yet, reached through a stack that pairs
    // through a daemon of its own (BlueZ), pairs through our agent, which
    // asks the command line's prompt (questions and codes on stderr); the
    // authenticator opens only once the radio's stack turns out to be one.
    TCliPairingPrompt prompt(request.pin, request.pairYes, std::cin, err, TCliPairingPrompt::StdinIsTerminal());
    platform::KeyStore keys;
    bluetooth::TBFAuthenticator authenticator(api, keys, &prompt);
    std::vector<std::unique_ptr<obex::TBFObjectPushClient>> clients;
    try {
        // Every address checked before anything is sent.
        for (const std::string& address : request.addresses) {
            clients.push_back(MakeClient(api, authenticator, request, address));
        }
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 2;
    }
    LineSink sink(out, err);
    const std::optional<bluetooth::TBFBluetoothRadio> radio = PrepareRadio(api, authenticator);
    bool allSent = false;
    if (request.addresses.size() == 1) {
        allSent = PushFiles(*clients.front(), radio, request.files, std::string(), sink);
    } else {
        clients.clear();  // each phone's thread makes its own
        allSent = PushToSeveral(api, authenticator, request, radio, sink);
    }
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
