#pragma once
// `tavrin-cli push ADDRESS[,ADDRESS...] FILE... [OPTIONS]`: pushes files to a phone with
// OBEX Object Push, the way a send run does: the stacks are detected anew,
// the first radio is taken, one Object Push client on the Bluetooth
// transport connects to ADDRESS and puts each file in the order given.
//
// Prints one line per file on stdout: "ok FILE", or "failed FILE: TEXT" with
// the system's error text (line breaks inside it shown as one blank, so each
// file keeps one line). A file after a failure that closed the link fails
// with "Client not connected."; when the link cannot be made at all, every
// file fails with the reason, which also goes to stderr once. Exit status 0
// only when every file was sent, 1 otherwise, 2 for a usage error.
//
// Several addresses (joined by commas): every phone gets every file, all
// phones at once, each through its own client and thread (at most
// bluetooth::kRadioSessions sessions through the radio at once; the other
// phones wait for a free one). Each line then starts with the phone's
// address and a blank ("(00:11:22:33:44:55) ok FILE"), lines of different
// phones interleave as they happen, and the status is 0 only when every
// phone got every file. A repeated address counts once.
//
// With a BlueZ radio the files go through obexd on the session bus, the
// same way (the connect failure names a missing obexd or session bus). A
// phone that is not paired yet is paired first through our agent, which asks
// the command line's prompt (cli/PairingPrompt.h): a PIN from --pin or the
// terminal, a code to compare or a request to pair accepted only with
// --pair-yes or a "y" at the terminal; without a terminal it refuses.
//
// Options (for scripts and tests; the defaults are the client's):
//   --packet-size N       packet size announced in the Connect request
//   --read-timeout MS     longest wait for one answer of the phone
//   --connect-timeout MS  Microsoft-stack connect limit (for BlueZ: obexd's connect)
//   --pin PIN             the PIN a BlueZ pairing asks for
//   --pair-yes            accept a BlueZ pairing's code or request
#include "bluetooth/BFAPI.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::cli {

struct PushRequest {
    std::vector<std::string> addresses;  // at least one
    std::vector<std::string> files;
    std::uint16_t packetSize = 0;       // 0: the client's default
    std::uint32_t readTimeOutMs = 0;    // 0: the client's default
    std::uint32_t connectTimeOutMs = 0;  // 0: the client's default
    std::optional<std::string> pin;      // --pin
    bool pairYes = false;                // --pair-yes
};

// Parses the arguments after "push"; false (with the reason in `error`)
// when they are not usable.
bool ParsePushArguments(const std::vector<std::string>& args, PushRequest& request, std::string& error);

// Pushes with the stacks `api` detected when it was made.
int RunPushCommand(bluetooth::TBFAPI& api, const PushRequest& request, std::ostream& out, std::ostream& err);

// The dispatcher's entry point: the arguments after the command name.
int RunPushCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kPushUsage;

}  // namespace tavrin::cli
