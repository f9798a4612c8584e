// Widcomm, through the bridge library: the local radio, the inquiry and the
// service discovery. Every call answers a Boolean; addresses travel least
// significant byte first.
#include "bluetooth/BFStacks.h"

#include "bluetooth/BFError.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tavrin::bluetooth::stacks {

using namespace stackabi;

namespace {

// The entries the stack wrote: never more than the buffer holds, whatever
// count it reports.
std::size_t EntryCount(BFDword reported) {
    // For example, a reported count of kWDMaxEntries + 5 still visits only kWDMaxEntries entries.
    return std::min<std::size_t>(reported, kWDMaxEntries);
}

}  // namespace

// A failed version query throws and adds no radio; a failed name query still adds the radio, with
// an empty name.
void AddWidcommRadios(const TBFAPI& api, TBFBluetoothRadios& radios) {
    const auto& table = api.Widcomm();
    TWDVersionInfo version{};
    if (!table.Get<PFN_WD_GetLocalDeviceVersionInfo>(WidcommFn::WD_GetLocalDeviceVersionInfo)(&version)) {
        throw EBFError("Unable to retrieve local radio information.");
    }
    TBFBluetoothRadio radio;
    radio.SetAddress(AddressBytes(version.address));
    radio.API = baWidComm;
    radio.Manufacturer = version.manufacturer;
    radio.SubVersion = version.lmpSubVersion;
    // Zeroed first and read through FixedText with the buffer size, so the name stops at the first
    // NUL or at the buffer's end.
    char name[kWDNameBytes] = {};
    if (table.Get<PFN_WD_GetLocalDeviceName>(WidcommFn::WD_GetLocalDeviceName)(name, sizeof name)) {
        radio.Name = FixedText(name, sizeof name);
    }
    radios.Add(std::move(radio));
}

// Unlike the radio listing, a failed discovery call raises nothing: the caller gets an empty
// service list.
TBFBluetoothServices WidcommServices(const TBFAPI& api, const std::string& address) {
    TBFBluetoothServices services;
    const TBFBluetoothAddress bytes = StringToBluetoothAddress(address);
    auto result = std::make_unique<TWDDiscoveryResult>();
    std::memset(result.get(), 0, sizeof *result);
    if (!api.Widcomm().Get<PFN_WD_Discovery>(WidcommFn::WD_Discovery)(bytes.data(), result.get(), 0)) {
        return services;
    }
    // EntryCount bounds the loop, so a count larger than the entries array never reads past it.
    for (std::size_t i = 0; i < EntryCount(result->count); ++i) {
        const TWDServiceEntry& entry = result->entries[i];
        TGUIDBytes uuid{};
        std::memcpy(uuid.data(), entry.uuid, uuid.size());
        TBFBluetoothService& service = services.Add();
        // The UUID bytes are taken in native order (NativeBytesToGUID, not the SDP byte-order
        // conversion), and UUID16 is then derived from the resulting GUID.
        service.UUID = NativeBytesToGUID(uuid);
        service.UUID16 = GUIDToShortUUID(service.UUID);
        service.Channel = entry.channel;
        service.Name = FixedText(entry.name, sizeof entry.name);
    }
    return services;
}

// nullopt means the inquiry call itself failed, which a caller can tell apart from a successful
// inquiry that found no device.
std::optional<TBFBluetoothDevices> WidcommDevices(const TBFDeviceSearch& search) {
    auto result = std::make_unique<TWDInquiryResult>();
    std::memset(result.get(), 0, sizeof *result);
    // The stack's true is -1, not 1.
    const BFBool fromCache = search.fromCache ? -1 : 0;
    if (!search.api.Widcomm().Get<PFN_WD_Inquiry>(WidcommFn::WD_Inquiry)(result.get(), fromCache)) {
        return std::nullopt;
    }
    TBFBluetoothDevices devices;
    for (std::size_t i = 0; i < EntryCount(result->count); ++i) {
        const TWDDeviceEntry& entry = result->entries[i];
        TBFBluetoothDevice device(&search.radio);
        device.SetAddress(AddressBytes(entry.address));
        // The class arrives most significant byte first: read the bytes
        // least significant first and let the swap turn them round.
        const std::uint32_t raw = entry.classOfDevice[0] | (entry.classOfDevice[1] << 8) |
                                  (static_cast<std::uint32_t>(entry.classOfDevice[2]) << 16);
        device.ClassOfDevice = SwapClassOfDevice(true, raw);
        device.SetName(FixedText(entry.name, sizeof entry.name));
        device.Paired = entry.paired != 0;
        // The inquiry record has no separate remembered flag, so a device counts as remembered
        // exactly when it is paired.
        device.Remembered = device.Paired;
        device.Connected = entry.connected != 0;
        // Runs once per device inside the loop, so a search that asks for services also waits for
        // each device's service query.
        FetchServices(search, device);
        devices.Add(std::move(device));
    }
    return devices;
}

}  // namespace tavrin::bluetooth::stacks
