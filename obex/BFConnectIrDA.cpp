// The IrDA connect path: a socket of family 26 through the bound Winsock
// entry points, connected to the peer's IAS service ("OBEX"). Linux kernels
// of today have no IrDA family, so on them the open fails with the
// platform's error for the failed socket call.
#include "obex/BFCustomClient.h"

#include "bluetooth/BFAPI.h"
#include "bluetooth/BFAddress.h"
#include "obex/BFSocketOps.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"
#include "stackabi/BFDetectRecords.h"

#include <algorithm>
#include <cerrno>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

// The IrDA open waits at most this long for its connect event.
constexpr std::uint32_t kIrDAConnectWaitMs = 40000;

}  // namespace

void TBFCustomClient::IrDAOpen() {
    const TBFAPI& api = API();
    api.CheckTransport(atIrDA);
    const auto& table = api.Winsock().Table();
    auto* socketFn = table.Get<PFN_socket>(WinsockFn::socket);
    if (socketFn == nullptr) platform::RaiseLastOSError(ENOSYS);
    errno = 0;
    const BFSocket s = socketFn(kAfIrDA, kSockStream, 0);
    if (s == kInvalidSocket) platform::RaiseLastOSError();

    try {
        if (irda9WireMode_) {
            auto* setOpt = table.Get<PFN_setsockopt>(WinsockFn::setsockopt);
            const std::uint32_t on = 1;
            errno = 0;
            if (setOpt == nullptr ||
                setOpt(s, kSolIrLMP, kIrLMP9WireMode, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
                platform::RaiseLastOSError(setOpt == nullptr ? ENOSYS : errno);
            }
        }
    } catch (...) {
        MakeWinsockOps(table, s, 0)->Close();
        throw;
    }

    TSockAddrIrDA address{};
    address.irdaAddressFamily = kAfIrDA;
    const std::uint32_t id = IrDAAddressToInt(irdaTransport_->Address());
    address.irdaDeviceID[0] = static_cast<std::uint8_t>(id >> 24);
    address.irdaDeviceID[1] = static_cast<std::uint8_t>(id >> 16);
    address.irdaDeviceID[2] = static_cast<std::uint8_t>(id >> 8);
    address.irdaDeviceID[3] = static_cast<std::uint8_t>(id);
    // The field holds 24 characters and its terminator; a longer name is cut.
    const std::string& service = irdaTransport_->Service();
    std::copy_n(service.begin(), std::min<std::size_t>(service.size(), sizeof address.irdaServiceName - 1),
                address.irdaServiceName);
    ConnectSocket(s, &address, sizeof address, kIrDAConnectWaitMs);
}

}  // namespace tavrin::obex

