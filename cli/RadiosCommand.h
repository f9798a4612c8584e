#pragma once
// `tavrin-cli radios` and `tavrin-cli scan [--cache]`.
//
// radios: prints the radio information text exactly as the options dialog
//         shows it; with no radio (or no Bluetooth at all) the failure text
//         goes to stderr and the exit status is 1.
// scan:   one round as the scan worker runs it (detect the stacks anew,
//         first radio, blocking discovery without service lists; --cache
//         asks the stack for the devices it knows instead of an inquiry)
//         and prints one device-list line per device, in discovery order:
//         kind digit, address, name. Exit 1 with the system's text on
//         stderr when Bluetooth or a radio is missing or the stack fails.
//
// Header-only so that the command line program takes it in with one
// include; the functions taking a TBFAPI are what tests call.
#include "app/model/DeviceLine.h"
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFError.h"
#include "bluetooth/RadioInfo.h"
#include "bluetooth/ScanRound.h"

#include <exception>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::cli {

inline int RunRadiosCommand(bluetooth::TBFAPI& api, std::ostream& out, std::ostream& err) {
    const std::string text = bluetooth::RadioInfoText(api);
    if (text.empty() || text == bluetooth::kNoRadioText) {
        err << bluetooth::kNoRadioText << "\n";
        return 1;
    }
    out << text;
    return 0;
}

inline int RunScanCommand(bluetooth::TBFAPI& api, bool fromCache, std::ostream& out, std::ostream& err) {
    try {
        const bluetooth::TBFScanRound round = bluetooth::RunScanRound(api, fromCache);
        api.CheckTransport(bluetooth::atBluetooth);
        if (!round.radioPresent) {
            err << "Radio module required\n";
            return 1;
        }
        for (const auto& device : round.devices) {
            out << model::MakeDeviceLine(device.ClassOfDevice, device.Address, device.StoredName()) << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

// The entry points of the dispatcher: arguments after the command name.
inline int RunRadiosCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty()) {
        err << "Usage: tavrin-cli radios\n";
        return 2;
    }
    const bluetooth::TBFLibrarySearch search = bluetooth::TBFLibrarySearch::Default();
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    return RunRadiosCommand(api, out, err);
}

inline int RunScanCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool fromCache = false;
    for (const auto& arg : args) {
        if (arg != "--cache") {
            err << "Usage: tavrin-cli scan [--cache]\n";
            return 2;
        }
        fromCache = true;
    }
    const bluetooth::TBFLibrarySearch search = bluetooth::TBFLibrarySearch::Default();
    bluetooth::TBFWinsock winsock(search);
    bluetooth::TBFAPI api(winsock, search);
    return RunScanCommand(api, fromCache, out, err);
}

}  // namespace tavrin::cli
