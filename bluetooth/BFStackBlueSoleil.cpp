// BlueSoleil: the local radio, the inquiry and the serial-port services.
// Every call answers a status (1 = success); records carry their size first.
#include "bluetooth/BFStacks.h"

#include "bluetooth/BFStatus.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavrin::bluetooth::stacks {

using namespace stackabi;

namespace {

// Byte sizes of the buffers handed to the stack. Each buffer is allocated as whole records, so its
// record count is the size divided by the record size, rounded down.
constexpr std::size_t kInquiryBufferBytes = 8400;
constexpr std::size_t kServiceBufferBytes = 7000;
constexpr std::size_t kSPPExBufferBytes = 7800;
// How long each device inquiry is given; passed on every BT_InquireDevices call.
constexpr std::uint8_t kInquirySeconds = 10;
constexpr BFDword kLocalMask = 15;  // name, class, manufacturer, sub-version

// The three class bytes arrive least significant first, so {0x0C, 0x02, 0x5A} gives 0x5A020C. No
// swap is applied, only the cut to 24 bits.
std::uint32_t ClassBytes(const std::uint8_t* bytes) {
    return SwapClassOfDevice(false, bytes[0] | (bytes[1] << 8) | (static_cast<std::uint32_t>(bytes[2]) << 16));
}

// How many whole records of `recordSize` the returned length names, never
// more than the buffer holds: a stack that reports more than it could write
// must not make us read past the buffer.
std::size_t RecordCount(BFDword length, std::size_t recordSize, std::size_t bufferBytes) {
    // With a length of 500, 48-byte records and a 480-byte buffer, min keeps 480 and gives 10
    // records. A trailing partial record is never counted.
    return std::min<std::size_t>(length, bufferBytes) / recordSize;
}

TBSDeviceInfo DeviceRecord(const std::string& address) {
    // The record is zeroed first so every field other than size and address reaches the stack as
    // zero. dwSize tells the stack which record layout it is given.
    TBSDeviceInfo device{};
    device.dwSize = sizeof device;
    const TBFBluetoothAddress bytes = StringToBluetoothAddress(address);
    std::memcpy(device.address, bytes.data(), bytes.size());
    return device;
}

}  // namespace

void AddBlueSoleilRadios(const TBFAPI& api, TBFBluetoothRadios& radios) {
    const auto& table = api.BlueSoleil();
    // As with every record sent to this stack, the size must be set before the call.
    TBSDeviceInfoEx info{};
    info.dwSize = sizeof info;
    const BFDword status =
        table.Get<PFN_BT_GetLocalDeviceInfo>(BlueSoleilFn::BT_GetLocalDeviceInfo)(kLocalMask, &info);
    // A failing status goes to CheckBlueSoleilStatus before anything is read from info.
    CheckBlueSoleilStatus(static_cast<int>(status));
    TBFBluetoothRadio radio;
    radio.SetAddress(AddressBytes(info.address));
    radio.API = baBlueSoleil;
    radio.ClassOfDevice = ClassBytes(info.classOfDevice);
    radio.Manufacturer = info.wManuName;
    radio.SubVersion = info.wLmpSubversion;
    radio.Name = FixedText(info.szName, sizeof info.szName);
    // This stack adds exactly one radio per call.
    radios.Add(std::move(radio));
}

TBFBluetoothServices BlueSoleilServices(const TBFAPI& api, const std::string& address) {
    const auto& table = api.BlueSoleil();
    TBFBluetoothServices services;
    const TBSDeviceInfo device = DeviceRecord(address);

    // Only the first record's dwSize is set. length goes in as the buffer size and is read back
    // afterwards as the number of bytes returned.
    std::vector<TBSServiceInfo> records(kServiceBufferBytes / sizeof(TBSServiceInfo));
    records[0].dwSize = sizeof(TBSServiceInfo);
    BFDword length = kServiceBufferBytes;
    const BFDword status = table.Get<PFN_BT_BrowseServices>(BlueSoleilFn::BT_BrowseServices)(
        &device, 1, &length, records.data());
    // A failed browse gives an empty list instead of raising, as the backend's Services contract
    // requires.
    if (status != kBlueSoleilSuccess) return services;

    // The buffer size passed here is the vector's real byte count, which can be below
    // kServiceBufferBytes after rounding down to whole records.
    const std::size_t count = RecordCount(length, sizeof(TBSServiceInfo), records.size() * sizeof(TBSServiceInfo));
    for (std::size_t i = 0; i < count; ++i) {
        const TBSServiceInfo& record = records[i];
        // A fresh serial-port buffer is made for each service. Its first slot is filled with that
        // service's class UUID, as a 128-bit GUID in native byte order, before the search.
        std::vector<TBSSPPExServiceInfo> spp(kSPPExBufferBytes / sizeof(TBSSPPExServiceInfo));
        spp[0].dwSize = sizeof(TBSSPPExServiceInfo);
        const TGUIDBytes wanted = GUIDToNativeBytes(ShortUUIDToGUID(record.wServiceClassUuid16));
        std::memcpy(spp[0].serviceClassUuid128, wanted.data(), wanted.size());
        BFDword sppLength = kSPPExBufferBytes;
        if (table.Get<PFN_BT_SearchSPPExServices>(BlueSoleilFn::BT_SearchSPPExServices)(&device, &sppLength,
                                                                                          spp.data()) !=
            kBlueSoleilSuccess) {
            // A service whose serial-port search fails is left out altogether, so the result can
            // be shorter than the browse list.
            continue;
        }
        TBFBluetoothService& service = services.Add();
        service.UUID16 = record.wServiceClassUuid16;
        service.UUID = ShortUUIDToGUID(record.wServiceClassUuid16);
        service.Name = FixedText(record.szServiceName, sizeof record.szServiceName);
        // The channel is taken from the first serial-port record only.
        service.Channel = spp[0].ucServiceChannel;
    }
    return services;
}

std::optional<TBFBluetoothDevices> BlueSoleilDevices(const TBFDeviceSearch& search) {
    const auto& table = search.api.BlueSoleil();
    std::vector<TBSDeviceInfo> records(kInquiryBufferBytes / sizeof(TBSDeviceInfo));
    records[0].dwSize = sizeof(TBSDeviceInfo);
    BFDword length = kInquiryBufferBytes;
    // fromCache picks the inquiry of known devices instead of a fresh one.
    const BFDword status = table.Get<PFN_BT_InquireDevices>(BlueSoleilFn::BT_InquireDevices)(
        search.fromCache ? kBSInquireKnown : kBSInquireFresh, kInquirySeconds, &length, records.data());
    CheckBlueSoleilStatus(static_cast<int>(status));

    TBFBluetoothDevices devices;
    const std::size_t count = RecordCount(length, sizeof(TBSDeviceInfo), kInquiryBufferBytes);
    for (std::size_t i = 0; i < count; ++i) {
        const TBSDeviceInfo& record = records[i];
        // Each device is tied to the radio the search ran on.
        TBFBluetoothDevice device(&search.radio);
        device.SetAddress(AddressBytes(record.address));
        device.Paired = record.bPaired != 0;
        // Remembered simply mirrors Paired for this stack.
        device.Remembered = device.Paired;
        device.ClassOfDevice = ClassBytes(record.classOfDevice);
        device.SetName(FixedText(record.szName, sizeof record.szName));

        TBSDeviceInfoEx info{};
        info.dwSize = sizeof info;
        std::memcpy(info.address, record.address, sizeof info.address);
        // The stack is asked for the name only when the inquiry record had none. A failed query
        // leaves Connected and the name as they were.
        const bool askName = device.StoredName().empty();
        const BFDword mask = askName ? (kBSMaskConnected | kBSMaskName) : kBSMaskConnected;
        if (table.Get<PFN_BT_GetRemoteDeviceInfo>(BlueSoleilFn::BT_GetRemoteDeviceInfo)(mask, &info) ==
            kBlueSoleilSuccess) {
            device.Connected = info.bConnected != 0;
            if (askName) device.SetName(FixedText(info.szName, sizeof info.szName));
        }
        // Services are fetched before the device is moved into the list, so the list holds the
        // filled device.
        FetchServices(search, device);
        devices.Add(std::move(device));
    }
    return devices;
}

}  // namespace tavrin::bluetooth::stacks
