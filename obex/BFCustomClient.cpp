/*
 * Runs one client link from open to close. Open builds the link through OpenLink (MakeLink, or a
 * subclass adopting a descriptor) and then starts a reader thread on the link's stream. Close
 * stops that reader, releases the link and fires OnDisconnect after dropping the state lock. Read
 * and Write drop the lock while they wait and count themselves in busy_ instead, so a peer-closed
 * message on the window's thread leaves the close to them. HandleMessage turns the reader's posts
 * into OnData or a close, and passes the Toshiba connect notice to the waiting connect.
 */
#include "obex/BFCustomClient.h"

#include "bluetooth/BFAPI.h"
#include "bluetooth/BFDiscovery.h"
#include "bluetooth/BFNames.h"
#include "obex/BFClientReadThread.h"
#include "obex/BFSerialDevice.h"
#include "obex/BFSocketOps.h"
#include "stackabi/BFConnectRecords.h"

#include <fcntl.h>
#include <sys/eventfd.h>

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
    // Safe to call early: held_ makes the count drop once, and the destructor then does nothing.
    void Release() {
        if (held_) --busy_;
        held_ = false;
    }

private:
    std::atomic<int>& busy_;
    bool held_ = true;
};

}  // namespace

TBFCustomClient::TBFCustomClient(TBFClientContext context)
    : context_(context),
      bluetoothTransport_(std::make_unique<TBFBluetoothClientTransport>(*this)),
      comPortTransport_(std::make_unique<TBFCOMPortClientTransport>(*this)),
      irdaTransport_(std::make_unique<TBFIrDAClientTransport>(*this)) {}

// The callbacks are cleared first so the close below fires nothing into a half-destroyed owner.
// StopReader and CloseLink run again because Close returns early when inactive or already closing,
// and may have thrown.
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
    slots_.pendingConnect.reset();
}

// ---- Settings -----------------------------------------------------------------

void TBFCustomClient::SetConnectTimeOut(std::uint32_t ms) {
    // An unchanged value returns before the check, so setting the same value on an open client
    // does not raise.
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
    // There is no inactive check here: readBuffer_ is copied into the reader only at StartReader,
    // so a change takes effect at the next Open.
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

// stateLock_ is recursive. If this thread pumps messages during the open (SettleWait),
// HandleMessage's try_lock succeeds, and only busy_ keeps it from closing the half-built link.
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
    // Also set here because a subclass's InternalOpen need not set it.
    active_ = true;
}

void TBFCustomClient::Close() {
    std::unique_lock guard(stateLock_);
    // closing_ stops a nested Close on the same thread, which the recursive lock would let
    // through, from tearing down twice.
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
    // Unlocked before the handler, so OnDisconnect may call Open again.
    guard.unlock();
    if (OnDisconnect) OnDisconnect(*this);
}

// If the reader fails to start, the link goes here. Open's catch then releases it again, which
// does nothing.
void TBFCustomClient::InternalOpen() {
    OpenLink();
    try {
        StartReader();
    } catch (...) {
        CloseLink();
        throw;
    }
    active_ = true;
}

// Close stops the reader and releases the link after this anyway, so an override can talk to the
// peer first and leave the teardown to Close.
void TBFCustomClient::InternalClose() {
    StopReader();
    CloseLink();
}

void TBFCustomClient::OpenLink() {
    TBFLinkEnv env{*this, slots_};
    SetLink(MakeLink(env));
}

// If F_GETFL fails, the descriptor is adopted with its flags unchanged. A serial device reports
// handle -1, while a socket reports its descriptor.
void TBFCustomClient::AdoptSerialDevice(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    SetLink(AdoptLink(std::make_unique<TBFDeviceStream>(platform::UniqueFd(fd)), -1));
}

void TBFCustomClient::AdoptSocket(int fd) {
    SetLink(AdoptLink(std::make_unique<TBFSocketStream>(MakeNativeSocketOps(platform::UniqueFd(fd))), fd));
}

// Any previous link is released before the new one is stored, and ConnectionHandle follows the new
// link, or is -1 for null.
void TBFCustomClient::SetLink(std::unique_ptr<TBFLink> link) {
    CloseLink();
    link_ = std::move(link);
    connectionHandle_ = link_ ? link_->Handle() : -1;
}

void TBFCustomClient::CloseLink() {
    connectionHandle_ = -1;
    link_.reset();
}

// A subclass OpenLink that made no link ends here with the transport's "not available" text.
// dataPosted_ is reset so that the first arrival posts OnData.
void TBFCustomClient::StartReader() {
    if (!link_) throw EBFError(TransportNotAvailableText(transport_));
    TBFClientReadThread::Source source;
    source.stream = &link_->Stream();
    source.readBuffer = readBuffer_;
    source.window = Window();
    source.dataPosted = &dataPosted_;
    dataPosted_ = false;
    auto reader = std::make_unique<TBFClientReadThread>(source);
    std::lock_guard guard(readerLock_);
    reader_ = std::move(reader);
}

// Moved out under the lock and terminated outside it, so Pending or DoData waiting on readerLock_
// are not held up while the thread ends.
void TBFCustomClient::StopReader() {
    std::unique_ptr<TBFClientReadThread> reader;
    {
        std::lock_guard guard(readerLock_);
        reader = std::move(reader_);
    }
    if (reader) reader->Terminate();
}

std::size_t TBFCustomClient::Pending() {
    std::lock_guard guard(readerLock_);
    return reader_ ? reader_->Held() : 0;
}

std::size_t TBFCustomClient::ExpectAnswer() {
    std::lock_guard guard(readerLock_);
    return reader_ ? reader_->Reserve() : 0;
}

void TBFCustomClient::CancelAnswer() {
    std::lock_guard guard(readerLock_);
    if (reader_) reader_->Cancel();
}

void TBFCustomClient::KeepLink(bool on) {
    std::lock_guard guard(readerLock_);
    if (reader_) reader_->Keep(on);
}

void TBFCustomClient::SettleWait(int ms) { obex::SettleWait(ms); }

// ---- Bluetooth ------------------------------------------------------------------

std::uint8_t TBFCustomClient::FindChannel() {
    // Checked in order: a channel cached from an earlier lookup, then an explicit Port (e.g. 5
    // returns 5 with no lookup), then an enumeration of the device's services. A failed
    // enumeration gives 255 instead of raising.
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
    // After an earlier read failure this returns an empty result without raising, so only the
    // first failure reports.
    if (readError_ || !reader_) {
        count = 0;
        buffer.clear();
        return;
    }
    TBFClientReadThread* reader = reader_.get();
    BusyScope busy(busy_);
    guard.unlock();

    const std::optional<TBFLinkError> failure = reader->Read(buffer, count, waitAll, readTimeOut_);
    busy.Release();
    if (!failure) return;
    count = 0;
    buffer.clear();
    {
        std::lock_guard again(stateLock_);
        readError_ = true;
    }
    Close();
    // Whatever ended the read, the caller sees the link aborted.
    RaiseLinkError(TBFLinkError::Aborted());
}

// When the stream loses the link on any failure, a write after a read error returns silently. A
// failed write then closes the client before raising; otherwise it raises and the client stays
// open.
void TBFCustomClient::Write(const std::uint8_t* data, std::size_t size) {
    std::unique_lock guard(stateLock_);
    CheckActive();
    if (!link_) throw EBFError("Client not connected.");  // a subclass's open that made none
    TBFLinkStream& stream = link_->Stream();
    const bool lostWithAnyFailure = stream.LostWithAnyFailure();
    if (lostWithAnyFailure && readError_) return;
    BusyScope busy(busy_);
    guard.unlock();
    const std::optional<TBFLinkError> failure = stream.Write(data, size, writeTimeOut_);
    if (!failure) return;
    if (lostWithAnyFailure) {
        busy.Release();
        {
            std::lock_guard again(stateLock_);
            readError_ = true;
        }
        Close();
    }
    RaiseLinkError(*failure);
}

// ---- Messages -----------------------------------------------------------------

void TBFCustomClient::DoData() {
    // Held is checked under readerLock_, but OnData runs outside it so that the handler can Read.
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
            // Cleared before OnData runs, so bytes arriving during the handler post a fresh
            // notification.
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
            const int event = slots_.connectNotice.load();
            if (event >= 0 && lParam == static_cast<std::intptr_t>(event)) ::eventfd_write(event, 1);
        }
        return 0;
    }
    return TBFBaseComponent::HandleMessage(msg, wParam, lParam);
}

}  // namespace tavrin::obex
