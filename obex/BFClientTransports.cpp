// The transport setting objects of a client: every change needs an inactive
// client, and the values keep the couplings the link relies on (address
// checks, the channel cache, authentication with encryption, model with its
// init command).
#include "obex/BFCustomClient.h"

#include "bluetooth/BFAddress.h"
#include "bluetooth/BFNames.h"

#include <algorithm>
#include <cctype>

namespace tavrin::obex {

using namespace tavrin::bluetooth;

namespace {

// Highest fixed channel SetPort accepts; kAnyPort is the one value above it that passes.
constexpr std::uint32_t kMaxChannel = 30;

struct ModelCommand {
    TBFModel model;
    std::string_view command;
};
// SetModel and SetInitCommand both look up this table, so setting either one brings the other into
// line with it.
constexpr ModelCommand kModelCommands[] = {
    {dmSiemens, "AT^SQWE=3"},
    {dmSonyEricsson, "AT+CPROT=0"},
    {dmMotorolaC650, "AT+MODE=22"},
};

// Strips every byte up to and including the space from both ends, control characters too, then
// upper-cases; e.g. " at+cprot=0\n" becomes "AT+CPROT=0". An all-blank input gives an empty
// string.
std::string TrimUpper(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    std::string out(text.substr(begin, end - begin));
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::uint32_t BaudRateValue(TBFBaudRate rate) {
    static constexpr std::uint32_t kRates[] = {110,   300,   600,   1200,   2400,   4800,   9600,  14400,
                                               19200, 38400, 56000, 57600, 115200, 128000, 256000};
    // The enum value indexes the table, e.g. br9600 (6) gives 9600; any value past the last entry
    // falls back to 115200.
    return rate < std::size(kRates) ? kRates[rate] : 115200;
}

std::string_view ModelInitCommand(TBFModel model) {
    for (const ModelCommand& row : kModelCommands) {
        if (row.model == model) return row.command;
    }
    // An empty view for a model with no row, which SetModel then stores as an empty init command.
    return {};
}

// Each setter below calls this only after its equality check, so writing the current value again
// succeeds even while the client is active.
void TBFCustomClientTransport::CheckInactive() const { client_.CheckInactive(); }

// ---- Bluetooth ----------------------------------------------------------------

TBFBluetoothClientTransport::TBFBluetoothClientTransport(TBFCustomClient& client)
    : TBFCustomClientTransport(client) {}

void TBFBluetoothClientTransport::SetAddress(std::string_view address) {
    if (address == address_) return;
    CheckInactive();
    // An empty address is stored as kEmptyBluetoothAddress; any other is checked before it is
    // assigned, so a rejected address leaves the old one in place.
    if (address.empty()) {
        address_ = std::string(kEmptyBluetoothAddress);
    } else {
        CheckBluetoothAddress(address);
        address_ = std::string(address);
    }
    // The cached channel belonged to the old device, so it is dropped.
    cachedChannel_ = -1;
}

void TBFBluetoothClientTransport::SetAuthentication(bool value) {
    if (value == authentication_) return;
    CheckInactive();
    authentication_ = value;
    // Encryption cannot stay on without authentication; SetEncryption keeps the same coupling from
    // the other side.
    if (!value) encryption_ = false;
}

void TBFBluetoothClientTransport::SetEncryption(bool value) {
    if (value == encryption_) return;
    CheckInactive();
    encryption_ = value;
    if (value) authentication_ = true;
}

void TBFBluetoothClientTransport::SetPort(std::uint32_t port) {
    if (port == port_) return;
    CheckInactive();
    // E.g. 31 throws, 30 passes.
    if (port > kMaxChannel && port != kAnyPort) throw EBFError("Invalid port number.");
    port_ = port;
    // The cache takes the port's value as it is, kAnyPort included.
    cachedChannel_ = static_cast<std::int32_t>(port);
}

// No equality check here, so this setter always needs an inactive client; a null radio clears the
// copy.
void TBFBluetoothClientTransport::SetRadio(const TBFBluetoothRadio* radio) {
    CheckInactive();
    radio_.reset();
    if (radio != nullptr) radio_ = *radio;
}

void TBFBluetoothClientTransport::SetService(std::string_view name) {
    if (name == service_) return;
    CheckInactive();
    service_ = std::string(name);
    const auto& table = ServiceNames();
    // The UUID follows only for names in ServiceNames; any other name changes service_ and keeps
    // the previous UUID.
    if (std::any_of(table.begin(), table.end(), [&](const TUUIDString& row) { return row.Name == name; })) {
        serviceUUID_ = NameToUUID(name);
    }
    cachedChannel_ = -1;
}

void TBFBluetoothClientTransport::SetServiceUUID(const TGUID& uuid) {
    if (uuid == serviceUUID_) return;
    CheckInactive();
    serviceUUID_ = uuid;
    const std::string_view name = UUIDToName(uuid);
    // A UUID without a known name keeps the previous service name.
    if (name != "Unknown") service_ = std::string(name);
    cachedChannel_ = -1;
}

// ---- COM port -----------------------------------------------------------------

void TBFCOMPortClientTransport::SetBaudRate(TBFBaudRate value) {
    if (value == baudRate_) return;
    CheckInactive();
    baudRate_ = value;
}

void TBFCOMPortClientTransport::SetByteSize(TBFByteSize value) {
    if (value == byteSize_) return;
    CheckInactive();
    byteSize_ = value;
}

void TBFCOMPortClientTransport::SetHardwareHandshake(TBFHardwareHandshake value) {
    if (value == hardwareHandshake_) return;
    CheckInactive();
    hardwareHandshake_ = value;
}

void TBFCOMPortClientTransport::SetInitCommand(std::string_view command) {
    // The raw argument is compared with the stored trimmed form, so " at+cprot=0" differs from
    // "AT+CPROT=0" and still needs an inactive client.
    if (command == initCommand_) return;
    CheckInactive();
    initCommand_ = TrimUpper(command);
    model_ = dmUnknown;
    // The trimmed command is matched against the table with no break, so the last matching row
    // wins; no match leaves dmUnknown.
    for (const ModelCommand& row : kModelCommands) {
        if (row.command == initCommand_) model_ = row.model;
    }
}

void TBFCOMPortClientTransport::SetModel(TBFModel value) {
    if (value == model_) return;
    CheckInactive();
    model_ = value;
    initCommand_ = std::string(ModelInitCommand(value));
}

void TBFCOMPortClientTransport::SetParity(TBFParity value) {
    if (value == parity_) return;
    CheckInactive();
    parity_ = value;
}

void TBFCOMPortClientTransport::SetPort(std::uint8_t value) {
    if (value == port_) return;
    CheckInactive();
    port_ = value;
}

void TBFCOMPortClientTransport::SetSoftwareHandshake(TBFSoftwareHandshake value) {
    if (value == softwareHandshake_) return;
    CheckInactive();
    softwareHandshake_ = value;
}

void TBFCOMPortClientTransport::SetStopBits(TBFStopBits value) {
    if (value == stopBits_) return;
    CheckInactive();
    stopBits_ = value;
}

// ---- IrDA ---------------------------------------------------------------------

void TBFIrDAClientTransport::SetAddress(std::string_view address) {
    if (address == address_) return;
    CheckInactive();
    if (address.empty()) {
        // The empty address skips CheckIrDAAddress and is stored as kEmptyIrDAAddress.
        address_ = std::string(kEmptyIrDAAddress);
        return;
    }
    CheckIrDAAddress(address);
    address_ = std::string(address);
}

void TBFIrDAClientTransport::SetService(std::string_view name) {
    if (name == service_) return;
    CheckInactive();
    service_ = std::string(name);
}

}  // namespace tavrin::obex
