// The command line of a start and the single-instance hand-over.
#include "app/model/StartupCommand.h"

namespace tavrin::model {

std::optional<std::string> PendingCommandFromArgument(std::string_view argument) {
    if (argument.empty() || argument.front() != '1') return std::nullopt;
    return std::string(argument.substr(1));
}

TStartupCommand CommandFromArguments(const std::vector<std::string>& args) {
    TStartupCommand result;
    switch (args.size()) {
    case 0:
        break;
    case 1:
        result.pending = PendingCommandFromArgument(args[0]);
        break;
    case 2:
        // A start with two arguments comes from the updater's own restart:
        // no command, and no second update check in this run.
        result.allowUpdateCheck = false;
        break;
    default: {
        std::string joined = args[0];
        for (std::size_t i = 1; i < args.size(); ++i) {
            joined += ' ';
            joined += args[i];
        }
        result.pending = PendingCommandFromArgument(joined);
        break;
    }
    }
    return result;
}

bool ShouldHandOver(const std::vector<std::string>& args) {
    return args.size() == 1 && args[0] != kAutoStartArgument;
}

std::string EncodeHandOver(std::string_view argument) {
    std::string payload;
    payload.reserve(argument.size() + 2);
    payload += '1';
    payload += argument;
    payload += '\0';
    return payload;
}

std::optional<std::string> ArgumentFromHandOver(std::string_view payload) {
    const std::size_t nul = payload.find('\0');
    if (nul != std::string_view::npos) payload = payload.substr(0, nul);
    if (payload.empty() || payload.front() != '1') return std::nullopt;
    return std::string(payload.substr(1));
}

std::optional<std::string> PendingCommandFromHandOver(std::string_view payload) {
    const auto argument = ArgumentFromHandOver(payload);
    if (!argument) return std::nullopt;
    return PendingCommandFromArgument(*argument);
}

}  // namespace tavrin::model
