#pragma once
// `tavrin-cli receive [--dir D] [--yes] [--once]`: waits for files pushed
// from phones on the first radio that takes pushes and lands them in
// D (default: the program folder's Received/) by the rules of
// obex/server/ReceiveFolder.h. The radio is the virtual radio world's first
// one with a PushEndpoint (the stand-in stacks); without one, BlueZ's obexd
// receives and our agent decides (app/phone/ObexdLanding.h). The size
// bound is Config.ini's [Bluetooth] MaxReceiveMiB (default 2048).
//
// Prints one line per object on stdout: "received NAME from ADDRESS (SIZE)"
// (NAME as it was saved, "a(1).txt" when "a.txt" was there),
// "refused NAME from ADDRESS (SIZE)" (the user said no, or the object is
// too large: then "refused NAME from ADDRESS (SIZE): too large"), or
// "failed NAME from ADDRESS (SIZE): REASON" (aborted, link lost, cannot be
// written). SIZE is the size text ("1.04M"; "未知大小" when the phone did not
// say).
//
// Each object is asked for on the terminal (stderr, "[y/N]", the question
// the program asks, 60 seconds, then no); --yes takes every object without
// asking; without a terminal and without --yes every object is refused.
// Questions of two phones pushing at once are asked one after the other.
// The first line on stderr says where it listens ("receiving on NAME
// ADDRESS at tcp:HOST:PORT into DIR", or "receiving through obexd into
// DIR" once obexd has our agent). Through obexd the phone is named by its
// Bluetooth address; when obexd does not take our agent within 5 s (it is
// not running, or another program's agent holds it) the command says so
// and ends with exit status 1. --once ends after the first object
// (exit status 0 when it was received, 1 otherwise; objects after it are
// refused without a line, and a stand-in phone gets up to 5 s to disconnect
// before the command ends); without it the command
// runs until SIGINT or SIGTERM (exit status 0). No radio that takes pushes:
// exit status 1; usage errors: 2.
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::cli {

int RunReceiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

extern const char* const kReceiveUsage;

}  // namespace tavrin::cli
