#include "obex/BFCustomClient.h"

#include "bluetooth/BFAPI.h"
#include "bluetooth/BFDiscovery.h"
#include "obex/BFBlueSoleilConnect.h"
#include "obex/BFClientReadThread.h"
#include "obex/BFSocketOps.h"
#include "platform/MessageLoop.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

// Counts an operation in progress for as long as it runs, so that a close
// requested from the window's thread meanwhile is left to that operation.
class BusyScope {
public:
    explicit BusyScope(std::atomic<int>& busy) : busy_(busy) { ++busy_; }
    ~BusyScope() { Release(); }
    void Release() {
        if (held_) --busy_;
        held_ = false;
    }

private:
    std::atomic<int>& busy_;
    bool held_ = true;
};

// Waits until `fd` can take more bytes; false after timeoutMs.
bool WaitWritable(int fd, std::uint32_t timeoutMs) {
    pollfd p{fd, POLLOUT, 0};
    const int timeout = timeoutMs > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
    int r;
    do {
        r = ::poll(&p, 1, timeout);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

}  // namespace

TBFCustomClient::TBFCustomClient(TBFClientContext context)
    : context_(context),
      bluetoothTransport_(std::make_unique<TBFBluetoothClientTransport>(*this)),
      comPortTransport_(std::make_unique<TBFCOMPortClientTransport>(*this)),
      irdaTransport_(std::make_unique<TBFIrDAClientTransport>(*this)) {}

TBFCustomClient::~TBFCustomClient() {
    OnDisconnect = nullptr;
    OnData = nullptr;
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the link is released below regardless.
    }
    StopReader();
    CloseLink();
    // No more 4031/4037 handling once members start to go.
    DestroyWindow();
    FinishBlueSoleilConnect(context_.API, blueSoleilConnect_);
}

// ---- Settings -----------------------------------------------------------------

void TBFCustomClient::SetConnectTimeOut(std::uint32_t ms) {
    if (ms == connectTimeOut_) return;
    CheckInactive();
    connectTimeOut_ = ms;
}

void TBFCustomClient::SetIrDA9WireMode(bool value) {
    if (value == irda9WireMode_) return;
    CheckInactive();
    irda9WireMode_ = value;
}

void TBFCustomClient::SetReadBuffer(std::uint32_t bytes) {
    if (bytes == 0) throw EBFError("Buffer size must be great then 0.");
    readBuffer_ = bytes;
}

void TBFCustomClient::SetReadTimeOut(std::uint32_t ms) {
    if (ms == readTimeOut_) return;
    CheckInactive();
    readTimeOut_ = ms;
}

void TBFCustomClient::SetTransport(TBFAPITransport transport) {
    if (transport == transport_) return;
    CheckInactive();
    transport_ = transport;
}

void TBFCustomClient::SetWriteBuffer(std::uint32_t bytes) {
    if (bytes == 0) throw EBFError("Buffer size must be great then 0.");
    writeBuffer_ = bytes;
}

void TBFCustomClient::SetWriteTimeOut(std::uint32_t ms) {
    if (ms == writeTimeOut_) return;
    CheckInactive();
    writeTimeOut_ = ms;
}

// ---- Open and close -----------------------------------------------------------

void TBFCustomClient::CheckActive() const {
    if (!active_) throw EBFError("Client not connected.");
}

void TBFCustomClient::CheckInactive() const {
    if (active_) throw EBFError("Client already connected.");
}

void TBFCustomClient::Open() {
    std::lock_guard guard(stateLock_);
    CheckInactive();
    BusyScope busy(busy_);
    readError_ = false;
    try {
        InternalOpen();
    } catch (...) {
        // Whatever the open got to, a failed open leaves nothing behind.
        active_ = false;
        StopReader();
        CloseLink();
        throw;
    }
    active_ = true;
}

void TBFCustomClient::Close() {
    std::unique_lock guard(stateLock_);
    if (!active_ || closing_) return;
    closing_ = true;
    try {
        InternalClose();
    } catch (...) {
        // The link is released below whatever the close path ran into.
    }
    StopReader();
    CloseLink();
    active_ = false;
    closing_ = false;
    guard.unlock();
    if (OnDisconnect) OnDisconnect(*this);
}

void TBFCustomClient::InternalOpen() {
    openTransport_ = transport_;
    OpenLink();
    try {
        StartReader();
    } catch (...) {
        CloseLink();
        throw;
    }
    active_ = true;
}

void TBFCustomClient::InternalClose() {
    StopReader();
    CloseLink();
}

void TBFCustomClient::OpenLink() {
    switch (transport_) {
        case atBluetooth:
            BluetoothOpen();
            break;
        case atIrDA:
            IrDAOpen();
            break;
        case atCOM:
            SerialPortOpen();
            break;
    }
}

void TBFCustomClient::AdoptSerialDevice(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    portHandle_ = fd;
    linkKind_ = LinkKind::Serial;
    closePath_ = ClosePath::SerialPort;
}

void TBFCustomClient::AdoptSocket(int fd) {
    socket_ = MakeNativeSocketOps(fd);
    connectionHandle_ = fd;
    linkKind_ = LinkKind::Socket;
    closePath_ = ClosePath::Socket;
}

void TBFCustomClient::CloseLink() {
    switch (closePath_) {
        case ClosePath::None:
            break;
        case ClosePath::SerialPort:
            CloseSerialDevice();
            break;
        case ClosePath::Socket:
            SocketClose();
            break;
        case ClosePath::BlueSoleil:
            BlueSoleilClose();
            break;
        case ClosePath::Widcomm:
            WidcommClose();
            break;
        case ClosePath::Toshiba:
            ToshibaClose();
            break;
    }
    closePath_ = ClosePath::None;
    linkKind_ = LinkKind::None;
}

void TBFCustomClient::SocketClose() {
    if (socket_) socket_->Close();
    socket_.reset();
    socketEvent_ = 0;
    connectionHandle_ = -1;
}

void TBFCustomClient::CloseSerialDevice() {
    if (portHandle_ >= 0) ::close(portHandle_);
    portHandle_ = -1;
}

void TBFCustomClient::StartReader() {
    TBFClientReadThread::Source source;
    if (linkKind_ == LinkKind::Socket) {
        source.socket = socket_.get();
    } else {
        source.serialFd = portHandle_;
    }
    source.readBuffer = readBuffer_;
    source.window = Window();
    source.dataPosted = &dataPosted_;
    dataPosted_ = false;
    auto reader = std::make_unique<TBFClientReadThread>(source);
    std::lock_guard guard(readerLock_);
    reader_ = std::move(reader);
}

void TBFCustomClient::StopReader() {
    std::unique_ptr<TBFClientReadThread> reader;
    {
        std::lock_guard guard(readerLock_);
        reader = std::move(reader_);
    }
    if (reader) reader->Terminate();
}

const TBFAPI& TBFCustomClient::API() const {
    if (context_.API == nullptr) throw EBFError(TransportNotAvailableText(transport_));
    return *context_.API;
}

std::size_t TBFCustomClient::Pending() {
    std::lock_guard guard(readerLock_);
    return reader_ ? reader_->Held() : 0;
}

void TBFCustomClient::SettleWait(int ms) {
    platform::MessageLoop::RunUntil([] { return false; }, ms);
}

// ---- Bluetooth ------------------------------------------------------------------

void TBFCustomClient::BluetoothOpen() {
    API().CheckTransport(atBluetooth);
    TBFBluetoothClientTransport& bt = *bluetoothTransport_;
    if (!bt.radio_) {
        std::optional<TBFBluetoothRadio> first = FirstRadio(API());
        if (!first) throw EBFError("Radio module required");
        bt.radio_ = std::move(first);
    }
    const TBFBluetoothRadio radio = *bt.radio_;
    linkStack_ = radio.API;
    switch (radio.API) {
        case baBlueSoleil:
            BlueSoleilOpen(radio);
            break;
        case baWinSock:
            MicrosoftOpen();
            break;
        case baWidComm:
            WidcommOpen(radio);
            break;
        case baToshiba:
            ToshibaOpen();
            break;
    }
}

std::uint8_t TBFCustomClient::FindChannel() {
    TBFBluetoothClientTransport& bt = *bluetoothTransport_;
    if (bt.cachedChannel_ >= 0) return static_cast<std::uint8_t>(bt.cachedChannel_);
    if (bt.port_ != kAnyPort) return static_cast<std::uint8_t>(bt.port_);
    if (context_.API == nullptr) return kNoChannel;
    TBFBluetoothServices services;
    try {
        services = EnumServices(*context_.API, bt.address_, false, bt.Radio());
    } catch (const std::exception&) {
        return kNoChannel;  // no list
    }
    for (const TBFBluetoothService& service : services) {
        if (service.UUID == bt.serviceUUID_) {
            bt.cachedChannel_ = service.Channel;
            return service.Channel;
        }
    }
    return kNoChannel;
}

// ---- Read and write -----------------------------------------------------------

void TBFCustomClient::Read(TBFByteArray& buffer, std::uint32_t& count, bool waitAll) {
    std::unique_lock guard(stateLock_);
    CheckActive();
    if (readError_ || !reader_) {
        count = 0;
        buffer.clear();
        return;
    }
    TBFClientReadThread* reader = reader_.get();
    BusyScope busy(busy_);
    guard.unlock();

    const int result = reader->Read(buffer, count, waitAll, readTimeOut_);
    busy.Release();
    if (result == 0) return;
    count = 0;
    buffer.clear();
    {
        std::lock_guard again(stateLock_);
        readError_ = true;
    }
    Close();
    platform::RaiseLastOSError(kErrConnectionAborted);
}

void TBFCustomClient::Write(const std::uint8_t* data, std::size_t size) {
    std::unique_lock guard(stateLock_);
    CheckActive();
    const bool socket = linkKind_ == LinkKind::Socket;
    if (socket && readError_) return;
    BusyScope busy(busy_);
    guard.unlock();
    if (socket) {
        int code = 0;
        try {
            SocketWrite(data, size);
            return;
        } catch (const platform::SystemError& e) {
            code = e.Code();
        }
        busy.Release();
        {
            std::lock_guard again(stateLock_);
            readError_ = true;
        }
        Close();
        platform::RaiseLastOSError(code);
    }
    SerialWrite(data, size);
}

void TBFCustomClient::SocketWrite(const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size - sent, INT_MAX));
        const int n = socket_->Send(data + sent, chunk);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == kWinsockWouldBlock)) {
            if (!WaitWritable(socket_->SendDescriptor(), writeTimeOut_)) platform::RaiseLastOSError(kErrTimedOut);
            continue;
        }
        platform::RaiseLastOSError(n == 0 ? EPIPE : errno);
    }
}

void TBFCustomClient::SerialWrite(const std::uint8_t* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(portHandle_, data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A device that takes nothing within WriteTimeOut fails the
            // write instead of being retried for ever.
            if (!WaitWritable(portHandle_, writeTimeOut_)) platform::RaiseLastOSError(kErrTimeout);
            continue;
        }
        platform::RaiseLastOSError(n == 0 ? EIO : errno);
    }
}

// ---- Messages -----------------------------------------------------------------

void TBFCustomClient::DoData() {
    if (!OnData) return;
    bool holding = false;
    {
        std::lock_guard guard(readerLock_);
        holding = reader_ && reader_->Held() > 0;
    }
    if (holding) OnData(*this);
}

std::intptr_t TBFCustomClient::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg == kClientDataMessage) {
        if (wParam == kClientDataNotify) {
            dataPosted_ = false;
            DoData();
        } else if (wParam == kClientPeerClosed) {
            // An open, close, read or write in progress sees the failure
            // itself and closes; closing under it would pull the link away.
            std::unique_lock guard(stateLock_, std::try_to_lock);
            if (guard.owns_lock() && busy_ == 0) Close();
        }
        return 0;
    }
    if (msg == kToshibaConnectMessage) {
        if (wParam == kTosConnectEnd || wParam == kTosConnectError) {
            // Only the event of the connect in progress is signalled; any
            // other value is not ours to write to.
            const int event = toshibaEvent_.load();
            if (event >= 0 && lParam == static_cast<std::intptr_t>(event)) ::eventfd_write(event, 1);
        }
        return 0;
    }
    return TBFBaseComponent::HandleMessage(msg, wParam, lParam);
}

}  // namespace tavrin::obex
