// tavrin-cli: scripts, headless machines and tests use the same libraries as
// the desktop application through this front end. Exit status 0 only when the
// job succeeded; errors go to stderr.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/GetCommand.h"
#include "cli/PushCommand.h"
#include "cli/RadiosCommand.h"
#include "cli/ReceiveCommand.h"

namespace {

constexpr const char* kUsage =
    "Usage: tavrin-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  get URL [OPTIONS]  download an http:// or ftp:// address into a file\n"
    "                     (tavrin-cli get --help for its options)\n"
    "  radios             print the local Bluetooth radios\n"
    "  scan [--cache]     list the Bluetooth devices in range (--cache: the known ones)\n"
    "  push ADDRESS FILE...  send files to a phone with OBEX Object Push\n"
    "                     (options: --packet-size N, --read-timeout MS, --connect-timeout MS)\n"
    "  receive [--dir DIR] [--yes] [--once]  take files pushed from phones\n"
    "  --help             show this text\n"
    "  --version          print the program version\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version" || command == "-V") {
        std::puts(TAVRIN_VERSION);
        return 0;
    }
    if (command == "get") {
        return tavrin::cli::RunGetCommand(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (command == "push") {
        return tavrin::cli::RunPushCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    }
    if (command == "receive") {
        return tavrin::cli::RunReceiveCommand(std::vector<std::string>(argv + 2, argv + argc), std::cout, std::cerr);
    }
    if (command == "radios" || command == "scan") {
        const std::vector<std::string> args(argv + 2, argv + argc);
        return command == "radios" ? tavrin::cli::RunRadiosCommand(args, std::cout, std::cerr)
                                   : tavrin::cli::RunScanCommand(args, std::cout, std::cerr);
    }
    std::fprintf(stderr, "tavrin-cli: unknown command '%s'\n\n%s", argv[1], kUsage);
    return 2;
}
