// The Microsoft stack: radios through the control-panel library, devices and
// services through Winsock's lookup calls (name space 16). A service result
// carries one raw SDP record as its blob, read with TBFSDPParser.
#include "bluetooth/BFStacks.h"
#include "stackabi/BFDetectRecords.h"


#include <cstring>
#include <vector>

namespace tavrin::bluetooth::stacks {

using namespace stackabi;

namespace {

// Each result size is handed to the lookup-next call as its buffer length, and that call writes
// one query-set record plus the data it points to into the buffer.
constexpr std::size_t kDeviceResultBytes = 4097;
constexpr std::size_t kServiceResultBytes = 6144;
constexpr std::size_t kAddressTextBytes = 256;
constexpr BFDword kDeviceFlags = kLupContainers | kLupReturnName | kLupReturnType | kLupReturnAddr;  // 0x132
constexpr BFDword kServiceFlags =
    kLupResService | kLupReturnBlob | kLupReturnAddr | kLupReturnComment | kLupReturnType | kLupReturnName;  // 0x83B0
constexpr std::uint16_t kCharsetUtf8 = 106;

// A zeroed result buffer aligned for the query-set record it starts with.
class ResultBuffer {
public:
    // The size is rounded up to whole 8-byte words so the buffer is aligned for the record. For
    // example, 4097 bytes gives 513 words, while Size still reports 4097.
    explicit ResultBuffer(std::size_t bytes) : words_((bytes + 7) / 8), bytes_(bytes) {}
    // Zeroes the whole buffer before each lookup-next call, so pointers and counts from the
    // previous result cannot be read again if the next call fills in less.
    TWSAQuerySet* Clear() {
        std::fill(words_.begin(), words_.end(), 0);
        return reinterpret_cast<TWSAQuerySet*>(words_.data());
    }
    BFDword Size() const { return static_cast<BFDword>(bytes_); }

private:
    std::vector<std::uint64_t> words_;
    std::size_t bytes_;
};

// The 16-bit value of a UUID element: its content when 2 bytes long, the
// low half when 4, bytes 2-3 (big-endian) when 16.
std::uint16_t Uuid16Of(const TBFSDPElement& element) {
    // For example, a 4-byte UUID holding 0x00001101 yields 0x1101.
    if (element.Size == 4) return static_cast<std::uint16_t>(element.AsDWord() & 0xFFFF);
    // For example, with Data[2] = 0x11 and Data[3] = 0x05 this yields 0x1105.
    if (element.Size == 16) return static_cast<std::uint16_t>((element.Data[2] << 8) | element.Data[3]);
    return element.AsWord();
}

// Without UTF-16, the bytes are taken as 8-bit text up to the first NUL. With UTF-16, they are
// read as little-endian pairs, and an odd last byte is dropped.
std::string TextOf(const TBFSDPElement& element, bool utf16) {
    if (!utf16) return FixedText(reinterpret_cast<const char*>(element.Data.data()), element.Data.size());
    std::vector<std::uint16_t> units(element.Data.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // For example, bytes {0x41, 0x00, 0x42, 0x00} give units {0x0041, 0x0042}, which is "AB".
        units[i] = static_cast<std::uint16_t>(element.Data[2 * i] | (element.Data[2 * i + 1] << 8));
    }
    return Utf16ToUtf8(units.data(), units.size());
}

}  // namespace

// Picks one UUID, from the profile descriptor list (attribute 0x0009) or else the service class
// list (0x0001). Returns nullopt when neither yields one. The channel, name and comment are
// optional extras.
std::optional<TBFBluetoothService> ServiceFromSDPRecord(const TBFSDPServiceRecord& record) {
    const TBFSDPElement* uuid = nullptr;
    // When attribute 0x0009 is present but empty, the class list is not consulted, and the record
    // yields nothing.
    if (const auto* profiles = record.AttributeByID(0x0009)) {
        if (!profiles->Elements.Empty()) uuid = &profiles->Elements[0];
    } else if (const auto* classes = record.AttributeByID(0x0001); classes != nullptr && !classes->Elements.Empty()) {
        uuid = &classes->Elements[0];
        // Prefers the first class that is not the serial port class. If every class is serial
        // port, the first one stays chosen.
        for (const auto& element : classes->Elements) {
            if (Uuid16Of(element) != SerialPortServiceClass_UUID16) {
                uuid = &element;
                break;
            }
        }
    }
    if (uuid == nullptr) return std::nullopt;

    TBFBluetoothService service;
    // A full 128-bit UUID is converted to a GUID and then shortened. Any shorter UUID is widened
    // into a GUID from its 16-bit value.
    if (uuid->Size == 16) {
        TGUIDBytes bytes{};
        std::copy(uuid->Data.begin(), uuid->Data.end(), bytes.begin());
        service.UUID = SDPBytesToGUID(bytes);
        service.UUID16 = GUIDToShortUUID(service.UUID);
    } else {
        service.UUID16 = Uuid16Of(*uuid);
        service.UUID = ShortUUIDToGUID(service.UUID16);
    }
    // The channel is read only when the protocol list has at least three elements. It is taken
    // from the third element as a byte.
    if (const auto* protocols = record.AttributeByID(0x0004); protocols != nullptr && protocols->Elements.Count() > 2) {
        service.Channel = protocols->Elements[2].AsByte();
    }
    bool utf16 = false;
    // The second element of the language list is the character encoding. Any value other than
    // UTF-8 makes the name and comment be read as UTF-16, and a missing list means 8-bit text.
    if (const auto* languages = record.AttributeByID(0x0006); languages != nullptr && languages->Elements.Count() > 1) {
        utf16 = languages->Elements[1].AsWord() != kCharsetUtf8;
    }
    if (const auto* name = record.AttributeByID(0x0100); name != nullptr && !name->Elements.Empty()) {
        service.Name = TextOf(name->Elements[0], utf16);
    }
    if (const auto* comment = record.AttributeByID(0x0101); comment != nullptr && !comment->Elements.Empty()) {
        service.Comment = TextOf(comment->Elements[0], utf16);
    }
    return service;
}

// Appends one radio for each radio handle the find calls return. A radio whose info query fails is
// skipped, and a failed first find adds nothing.
void AddMicrosoftRadios(const TBFAPI& api, TBFBluetoothRadios& radios) {
    const auto& table = api.Microsoft();
    const TBluetoothFindRadioParams params{sizeof(TBluetoothFindRadioParams)};
    BFHandle radioHandle = 0;
    const BFHandle find =
        table.Get<PFN_BluetoothFindFirstRadio>(MicrosoftFn::BluetoothFindFirstRadio)(&params, &radioHandle);
    // A zero find handle means no radio was found, so there is nothing to close.
    if (find == 0) return;
    do {
        // Closed at the end of each round, before the next radio is asked for.
        const platform::UniqueFd owned = OwnRadioHandle(radioHandle);
        TBluetoothRadioInfo info{};
        info.dwSize = sizeof info;
        // A return of zero means the query succeeded. Any other value skips this radio.
        if (table.Get<PFN_BluetoothGetRadioInfo>(MicrosoftFn::BluetoothGetRadioInfo)(radioHandle, &info) == 0) {
            TBFBluetoothRadio radio;
            radio.SetAddress(Int64ToBluetoothAddress(info.address));
            radio.API = baWinSock;
            radio.ClassOfDevice = info.ulClassofDevice;
            radio.Manufacturer = info.manufacturer;
            radio.SubVersion = info.lmpSubversion;
            radio.Name = Utf16ToUtf8(info.szName, std::size(info.szName));
            radios.Add(std::move(radio));
        }
        // Cleared so that a failed find-next call leaves no stale handle behind.
        radioHandle = 0;
    } while (table.Get<PFN_BluetoothFindNextRadio>(MicrosoftFn::BluetoothFindNextRadio)(find, &radioHandle));
    // Reached only with a valid find handle, after the last find-next call has failed.
    table.Get<PFN_BluetoothFindRadioClose>(MicrosoftFn::BluetoothFindRadioClose)(find);
}

// Lists the services of one device by querying the Bluetooth name space, with the device address
// as context. Missing entry points or a failed begin give an empty list.
TBFBluetoothServices MicrosoftServices(const TBFAPI& api, const std::string& address, bool fromCache) {
    const auto& ws = api.Winsock().Table();
    TBFBluetoothServices services;
    auto* begin = ws.Get<PFN_WSALookupServiceBeginA>(WinsockFn::WSALookupServiceBeginA);
    auto* next = ws.Get<PFN_WSALookupServiceNextA>(WinsockFn::WSALookupServiceNextA);
    auto* end = ws.Get<PFN_WSALookupServiceEnd>(WinsockFn::WSALookupServiceEnd);
    if (begin == nullptr || next == nullptr || end == nullptr) return services;

    TGUIDBytes serviceClass = GUIDToNativeBytes(L2CAP_PROTOCOL_UUID);
    // A local copy is kept because the query needs a writable char pointer. It must outlive the
    // begin call.
    std::string context = address;
    TWSAQuerySet query{};
    query.dwSize = kWSAQuerySetSize;
    query.lpServiceClassId = &serviceClass;
    query.dwNameSpace = kNsBth;
    query.lpszContext = context.data();
    // Unless the cache is allowed, the flush flag makes the stack ask the device again.
    const BFDword flags = fromCache ? kServiceFlags : (kServiceFlags | kLupFlushCache);
    BFHandle lookup = 0;
    if (begin(&query, flags, &lookup) != 0) return services;

    ResultBuffer buffer(kServiceResultBytes);
    for (;;) {
        TWSAQuerySet* result = buffer.Clear();
        BFDword length = buffer.Size();
        // Any non-zero return ends the loop: the end of the results and a failure are handled
        // alike.
        if (next(lookup, flags, &length, result) != 0) break;
        // Results without an SDP record blob are skipped.
        if (result->lpBlob == nullptr || result->lpBlob->pBlobData == nullptr || result->lpBlob->cbSize == 0) continue;
        const TBFByteArray record(result->lpBlob->pBlobData, result->lpBlob->pBlobData + result->lpBlob->cbSize);
        const TBFSDPParser parser(record);
        if (parser.Records().Empty()) continue;
        // Only the first record in the blob is used. Records that give no UUID are dropped.
        if (auto service = ServiceFromSDPRecord(parser.Records()[0])) services.Add(std::move(*service));
    }
    // Reached only after a successful begin, so a lookup handle is always open here.
    end(lookup);
    return services;
}

// Returns an engaged but empty list when an entry point or the begin call fails. The device-info
// entry point is optional and only adds pairing state, class, a fallback name and dates.
std::optional<TBFBluetoothDevices> MicrosoftDevices(const TBFDeviceSearch& search) {
    const auto& ws = search.api.Winsock().Table();
    TBFBluetoothDevices devices;
    auto* begin = ws.Get<PFN_WSALookupServiceBeginA>(WinsockFn::WSALookupServiceBeginA);
    auto* next = ws.Get<PFN_WSALookupServiceNextA>(WinsockFn::WSALookupServiceNextA);
    auto* end = ws.Get<PFN_WSALookupServiceEnd>(WinsockFn::WSALookupServiceEnd);
    auto* toText = ws.Get<PFN_WSAAddressToStringA>(WinsockFn::WSAAddressToStringA);
    if (begin == nullptr || next == nullptr || end == nullptr || toText == nullptr) return devices;
    auto* deviceInfo =
        search.api.Microsoft().Get<PFN_BluetoothGetDeviceInfo>(MicrosoftFn::BluetoothGetDeviceInfo);

    TWSAQuerySet query{};
    query.dwSize = kWSAQuerySetSize;
    query.dwNameSpace = kNsBth;
    const BFDword flags = search.fromCache ? kDeviceFlags : (kDeviceFlags | kLupFlushCache);
    BFHandle lookup = 0;
    if (begin(&query, flags, &lookup) != 0) return devices;

    ResultBuffer buffer(kDeviceResultBytes);
    for (;;) {
        TWSAQuerySet* result = buffer.Clear();
        BFDword length = buffer.Size();
        if (next(lookup, flags, &length, result) != 0) break;
        // Results without a remote address are skipped, because the address is the device's key.
        if (result->dwNumberOfCsAddrs == 0 || result->lpcsaBuffer == nullptr) continue;
        const TSocketAddress& remote = result->lpcsaBuffer->RemoteAddr;
        // The length check ensures the copy below never reads past the returned sockaddr.
        if (remote.lpSockaddr == nullptr || remote.iSockaddrLength < static_cast<int>(sizeof(TSockAddrBth))) continue;
        char text[kAddressTextBytes] = {};
        BFDword textLength = sizeof text;
        if (toText(remote.lpSockaddr, static_cast<BFDword>(remote.iSockaddrLength), nullptr, text, &textLength) != 0) {
            continue;
        }
        TSockAddrBth socketAddress;
        std::memcpy(&socketAddress, remote.lpSockaddr, sizeof socketAddress);

        TBFBluetoothDevice device(&search.radio);
        std::string addressText = FixedText(text, sizeof text);
        // Anything after the first ')' is cut off. For example, "(X)abc" becomes "(X)".
        if (const auto close = addressText.find(')'); close != std::string::npos) addressText.resize(close + 1);
        device.Address = addressText;
        // Keeps the low 48 bits, the size of a Bluetooth address.
        device.BTAddress = socketAddress.btAddr & 0xFFFFFFFFFFFFull;
        if (result->lpszServiceInstanceName != nullptr) device.SetName(result->lpszServiceInstanceName);
        // Services are fetched before the device-info query, so they do not depend on its success.
        FetchServices(search, device);

        TBluetoothDeviceInfo info{};
        info.dwSize = sizeof info;
        info.address = device.BTAddress;
        // Zero means success. On failure, the device keeps only what the lookup gave it.
        if (deviceInfo != nullptr && deviceInfo(0, &info) == 0) {
            device.Paired = info.fAuthenticated != 0;
            device.Connected = info.fConnected != 0;
            device.ClassOfDevice = info.ulClassofDevice;
            device.Remembered = info.fRemembered != 0;
            const std::string& stored = device.StoredName();
            const bool blank = stored.find_first_not_of(" \t\r\n") == std::string::npos;
            // The stored name is replaced only when it is blank (spaces, tabs, CR or LF only) or
            // equals kWithoutName, so a name from the lookup wins.
            if (blank || stored == kWithoutName) device.SetName(Utf16ToUtf8(info.szName, std::size(info.szName)));
            const auto toDate = [](const TSystemTime& t) {
                return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
            };
            device.LastSeen = toDate(info.stLastSeen);
            device.LastUsed = toDate(info.stLastUsed);
        }
        devices.Add(std::move(device));
    }
    end(lookup);
    return devices;
}

}  // namespace tavrin::bluetooth::stacks
