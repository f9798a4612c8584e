// The Widcomm connect path: find the service's name by discovery, let the
// stack associate a virtual COM port with the device's service, then open
// that port as a serial device. The association exists only while the link
// is open.
#include "obex/BFCustomClient.h"

#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFAuthenticator.h"
#include "stackabi/BFConnectRecords.h"

#include <algorithm>
#include <cstring>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

// A text field of `size` bytes, up to its first NUL.
std::string FieldText(const char* text, std::size_t size) {
    return std::string(text, std::find(text, text + size, '\0'));
}

}  // namespace

void TBFCustomClient::WidcommOpen(const TBFBluetoothRadio&) {
    const TBFAPI& api = API();
    const auto& wd = api.Widcomm();
    const TBFBluetoothClientTransport& bt = *bluetoothTransport_;
    const TBFBluetoothAddress address = StringToBluetoothAddress(bt.Address());

    auto discovery = std::make_unique<TWDDiscoveryResult>();
    std::memset(discovery.get(), 0, sizeof(TWDDiscoveryResult));
    std::string serviceName;
    bool found = false;
    auto* discover = wd.Get<PFN_WD_Discovery>(WidcommFn::WD_Discovery);
    if (discover != nullptr && discover(address.data(), discovery.get(), 0)) {
        const std::size_t count = std::min<std::size_t>(discovery->count, kWDMaxEntries);
        for (std::size_t i = 0; i < count && !found; ++i) {
            TGUIDBytes bytes;
            std::memcpy(bytes.data(), discovery->entries[i].uuid, bytes.size());
            if (NativeBytesToGUID(bytes) == bt.ServiceUUID()) {
                serviceName = FieldText(discovery->entries[i].name, sizeof discovery->entries[i].name);
                found = true;
            }
        }
    }
    if (!found) throw EBFError("Specified service not found.");

    BFDword flags = 0;
    if (bt.Authentication()) {
        flags = kWDSecurityAuthenticate;
        if (context_.Authenticator != nullptr) context_.Authenticator->Pair(address);
    }
    if (bt.Encryption()) flags += kWDSecurityEncrypt;

    const TGUIDBytes uuidBytes = GUIDToNativeBytes(bt.ServiceUUID());
    BFDword uuidWords[4];
    std::memcpy(uuidWords, uuidBytes.data(), sizeof uuidWords);
    BFDword comPort = 0;
    auto* associate = wd.Get<PFN_WD_CreateCOMPortAssociation>(WidcommFn::WD_CreateCOMPortAssociation);
    if (associate == nullptr || !associate(address.data(), uuidWords, serviceName.c_str(), flags,
                                           GUIDToShortUUID(bt.ServiceUUID()), &comPort)) {
        throw EBFError("Unable create COM port association.");
    }
    connectionHandle_ = static_cast<std::int32_t>(comPort);
    closePath_ = ClosePath::Widcomm;
    try {
        OpenSerialDevice("\\\\?\\COM" + std::to_string(comPort));
        SettleWait(500);
    } catch (...) {
        WidcommClose();
        closePath_ = ClosePath::None;
        throw;
    }
}

void TBFCustomClient::WidcommClose() {
    CloseSerialDevice();
    if (connectionHandle_ != -1) {
        if (context_.API != nullptr) {
            if (auto* remove = context_.API->Widcomm().Get<PFN_WD_RemoveCOMPortAssociation>(
                    WidcommFn::WD_RemoveCOMPortAssociation)) {
                remove(static_cast<std::uint16_t>(connectionHandle_ & 0xFFFF));
            }
        }
        connectionHandle_ = -1;
    }
}

}  // namespace tavrin::obex
