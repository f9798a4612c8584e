// The Widcomm connect path: find the service's name by discovery, let the
// stack associate a virtual COM port with the device's service, then open
// that port as a serial device once the stack says the device is connected.
// The association exists only while the link is open: the close releases
// the port, then the association.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "bluetooth/BFAuthenticator.h"
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"
#include "obex/BFSerialDevice.h"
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

void RemoveAssociation(const TBFAPI& api, BFDword comPort) {
    if (static_cast<std::int32_t>(comPort) == -1) return;
    if (auto* remove = api.Widcomm().Get<PFN_WD_RemoveCOMPortAssociation>(WidcommFn::WD_RemoveCOMPortAssociation)) {
        remove(static_cast<std::uint16_t>(comPort & 0xFFFF));
    }
}

class TBFWidcommLink final : public TBFPortLink {
public:
    explicit TBFWidcommLink(TBFLinkEnv& env);
    ~TBFWidcommLink() override;
};

// The name the device gives the service with ServiceUUID; raises
// "Specified service not found." when its discovery lists none.
std::string ServiceName(const TBFAPI& api, const TBFBluetoothAddress& address, const TGUID& uuid) {
    auto discovery = std::make_unique<TWDDiscoveryResult>();
    std::memset(discovery.get(), 0, sizeof(TWDDiscoveryResult));
    auto* discover = api.Widcomm().Get<PFN_WD_Discovery>(WidcommFn::WD_Discovery);
    if (discover != nullptr && discover(address.data(), discovery.get(), 0)) {
        const std::size_t count = std::min<std::size_t>(discovery->count, kWDMaxEntries);
        for (std::size_t i = 0; i < count; ++i) {
            TGUIDBytes bytes;
            std::memcpy(bytes.data(), discovery->entries[i].uuid, bytes.size());
            if (NativeBytesToGUID(bytes) == uuid) {
                return FieldText(discovery->entries[i].name, sizeof discovery->entries[i].name);
            }
        }
    }
    throw EBFError("Specified service not found.");
}

TBFWidcommLink::TBFWidcommLink(TBFLinkEnv& env) : TBFPortLink(&env.API()) {
    const TBFAPI& api = *api_;
    const auto& wd = api.Widcomm();
    const TBFBluetoothClientTransport& bt = env.client.BluetoothTransport();
    const TBFBluetoothAddress address = StringToBluetoothAddress(bt.Address());
    const std::string serviceName = ServiceName(api, address, bt.ServiceUUID());

    BFDword flags = 0;
    if (bt.Authentication()) {
        flags = kWDSecurityAuthenticate;
        if (TBFAuthenticator* authenticator = env.client.Context().Authenticator) authenticator->Pair(address);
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
    // The port carries nothing unless the stack has the device connected.
    const auto connected = [&] {
        auto* isConnected = wd.Get<PFN_WD_IsRemoteDeviceConnected>(WidcommFn::WD_IsRemoteDeviceConnected);
        if (isConnected == nullptr || !isConnected(address.data())) {
            throw EBFError("Remote device not found or not connected.");
        }
    };
    handle_ = static_cast<std::int32_t>(comPort);
    try {
        device_ = OpenStackPort(env, "\\\\?\\COM" + std::to_string(comPort), connected);
    } catch (...) {
        RemoveAssociation(api, comPort);
        throw;
    }
}

TBFWidcommLink::~TBFWidcommLink() {
    device_.Close();
    RemoveAssociation(*api_, static_cast<BFDword>(handle_));
}

}  // namespace

std::unique_ptr<TBFLink> OpenWidcommLink(TBFLinkEnv& env, const TBFBluetoothRadio&) {
    return std::make_unique<TBFWidcommLink>(env);
}

}  // namespace tavrin::obex
