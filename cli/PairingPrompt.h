#pragma once
// The pairing prompt of tavrin-cli, for a command that opens an
// authenticator (a push that pairs through our BlueZ agent).
//
// A script must never pair with a phone by accident, so a yes-or-no
// question (a code to compare, a device asking to pair or to use a service)
// is accepted only when the user said yes: with --pair-yes on the command
// line, or by typing "y" or "yes" at the question when standard input is a
// terminal. Anything else, and no terminal at all, refuses. A PIN is the one
// given with --pin, else typed at the terminal (an empty line refuses);
// without either there is none. A code to type on the phone is printed.
// Questions and codes go to stderr, so stdout stays the command's own.
#include <unistd.h>

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "bluetooth/BFAuthenticator.h"

namespace tavrin::cli {

class TCliPairingPrompt : public bluetooth::IPINPrompt {
public:
    // `terminal`: whether `in` is a terminal the user answers at
    // (StdinIsTerminal() for the real one).
    TCliPairingPrompt(std::optional<std::string> pin, bool pairYes, std::istream& in, std::ostream& err,
                      bool terminal)
        : pin_(std::move(pin)), pairYes_(pairYes), in_(in), err_(err), terminal_(terminal) {}

    static bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

    std::optional<std::string> RequestPIN(const std::string& address) override {
        if (pin_) return pin_;
        if (!terminal_) return std::nullopt;
        err_ << "PIN for " << address << ": " << std::flush;
        std::string line;
        if (!std::getline(in_, line) || line.empty()) return std::nullopt;
        return line;
    }

    bool ConfirmPairing(const std::string& address, const std::string& text) override {
        err_ << address << ": " << text;
        if (pairYes_) {
            err_ << " yes (--pair-yes)\n";
            return true;
        }
        if (!terminal_) {
            err_ << " refused (no terminal to ask; --pair-yes accepts)\n";
            return false;
        }
        err_ << " [y/N] " << std::flush;
        std::string line;
        if (!std::getline(in_, line)) return false;
        return line == "y" || line == "Y" || line == "yes" || line == "YES" || line == "Yes";
    }

    void ShowPairingCode(const std::string& address, const std::string& text) override {
        err_ << address << ": " << text << "\n";
    }

private:
    std::optional<std::string> pin_;
    bool pairYes_;
    std::istream& in_;
    std::ostream& err_;
    bool terminal_;
};

}  // namespace tavrin::cli
