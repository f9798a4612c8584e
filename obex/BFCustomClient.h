#pragma once
// TBFCustomClient: a client byte-stream link to one remote device over
// Bluetooth RFCOMM (through the stack the chosen radio belongs to), an IrDA
// socket or a serial port, with a reader thread that collects incoming bytes
// and Read/Write with time-outs. The OBEX layer (BFOBEXClient.h) sits on it.
//
// The link itself is a TBFLink (BFLink.h): one class per way of reaching
// the phone, made by one factory from Transport and the radio's stack.
//
// Failures raise bluetooth::EBFError with the fixed English texts
// ("Client not connected.", "Invalid port number.", ...) or
// platform::SystemError for a failed platform call. Inside the link layer a
// failure is a TBFLinkError (BFLinkError.h); the codes it is raised with keep
// their numbers: 10053 (every failed Read), 10054 (peer closed), 10060
// (connect time-out, failed socket wait, empty receive), 1460 (no data within
// ReadTimeOut, a device that takes nothing within WriteTimeOut).
//
// Threads: one thread uses the client at a time (Open, Read, Write, Close);
// the reader thread runs beside it and collects what arrives while nobody
// reads; a Read that has to wait reads the link itself (BFClientReadThread.h
// has the hand-over). The
// client's hidden window belongs to the thread that constructed it: the
// reader posts message 4031 there (wParam 13: OnData; 14: the peer closed,
// the client closes itself), and the Toshiba connect notification 4037
// arrives there.
//
// The stack calls the connect paths make (records, C signatures, and how a
// WSA event or a Toshiba notification is represented here) are fixed in
// stackabi/BFConnectRecords.h, which the stack libraries are built against.
#include "bluetooth/BFBase.h"
#include "bluetooth/BFByteArray.h"
#include "bluetooth/BFError.h"
#include "bluetooth/BFGuid.h"
#include "bluetooth/BFRadio.h"
#include "bluetooth/BFTransport.h"
#include "obex/BFLink.h"
#include "obex/BFLinkError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tavrin::bluetooth {
class TBFAPI;
class TBFAuthenticator;
}  // namespace tavrin::bluetooth

namespace tavrin::platform {
class ComPortTable;
}

namespace tavrin::obex {

using bluetooth::EBFError;
using bluetooth::TBFByteArray;

class TBFCustomClient;
class TBFClientReadThread;

// Window messages of the client's hidden window.
inline constexpr std::uint32_t kClientDataMessage = 4031;  // wParam below
inline constexpr std::uintptr_t kClientDataNotify = 13;
inline constexpr std::uintptr_t kClientPeerClosed = 14;
inline constexpr std::uint32_t kToshibaConnectMessage = 4037;

inline constexpr std::uint32_t kAnyPort = 0xFFFFFFFFu;
inline constexpr std::uint8_t kNoChannel = 255;

// ---- Transport settings -------------------------------------------------------
// Every setter does nothing when the value is unchanged and otherwise first
// checks that the owning client is inactive ("Client already connected.").

class TBFCustomClientTransport {
public:
    TBFCustomClientTransport(const TBFCustomClientTransport&) = delete;
    TBFCustomClientTransport& operator=(const TBFCustomClientTransport&) = delete;
    virtual ~TBFCustomClientTransport() = default;

protected:
    explicit TBFCustomClientTransport(TBFCustomClient& client) : client_(client) {}
    void CheckInactive() const;
    TBFCustomClient& client_;
};

class TBFBluetoothClientTransport : public TBFCustomClientTransport {
public:
    explicit TBFBluetoothClientTransport(TBFCustomClient& client);

    // "(00:11:22:33:44:55)"; empty text stores the empty address. Raises
    // "Invalid Bluetooth address format.". Drops the cached channel.
    const std::string& Address() const { return address_; }
    void SetAddress(std::string_view address);
    // False also clears Encryption.
    bool Authentication() const { return authentication_; }
    void SetAuthentication(bool value);
    // True also sets Authentication.
    bool Encryption() const { return encryption_; }
    void SetEncryption(bool value);
    // RFCOMM channel 0..30, or kAnyPort (find it by ServiceUUID). Raises
    // "Invalid port number." for anything else; an accepted value is also the
    // cached channel.
    std::uint32_t Port() const { return port_; }
    void SetPort(std::uint32_t port);
    // The local radio (and with it the stack) to connect through; the
    // transport keeps its own copy. Null: the first radio at Open.
    const bluetooth::TBFBluetoothRadio* Radio() const { return radio_ ? &*radio_ : nullptr; }
    void SetRadio(const bluetooth::TBFBluetoothRadio* radio);
    // A service name of the service table also sets ServiceUUID.
    const std::string& Service() const { return service_; }
    void SetService(std::string_view name);
    // Sets Service to the table's name unless that is "Unknown".
    const bluetooth::TGUID& ServiceUUID() const { return serviceUUID_; }
    void SetServiceUUID(const bluetooth::TGUID& uuid);
    // Channel found by the last FindChannel; -1 = none.
    std::int32_t CachedChannel() const { return cachedChannel_; }

private:
    friend class TBFCustomClient;  // FindChannel keeps the channel it found
    std::string address_{"(00:00:00:00:00:00)"};
    bool authentication_ = false;
    std::int32_t cachedChannel_ = -1;
    bool encryption_ = false;
    std::uint32_t port_ = kAnyPort;
    std::optional<bluetooth::TBFBluetoothRadio> radio_;
    std::string service_{"Unknown"};
    bluetooth::TGUID serviceUUID_{};
};

enum TBFBaudRate : std::uint8_t {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400,
    br56000, br57600, br115200, br128000, br256000,
};
enum TBFByteSize : std::uint8_t { bs4, bs5, bs6, bs7, bs8 };  // data bits = ordinal + 4
enum TBFHardwareHandshake : std::uint8_t { hhNone, hhRTSCTS };
enum TBFModel : std::uint8_t { dmUnknown, dmSiemens, dmSonyEricsson, dmMotorolaC650 };
enum TBFParity : std::uint8_t { paNone, paOdd, paEven, paMark, paSpace };
enum TBFSoftwareHandshake : std::uint8_t { shNone, shXONXOFF };
enum TBFStopBits : std::uint8_t { sb1, sb15, sb2 };

// The bit rate of a TBFBaudRate value (110 ... 256000).
std::uint32_t BaudRateValue(TBFBaudRate rate);
// "AT^SQWE=3", "AT+CPROT=0", "AT+MODE=22" for the known models, else "".
std::string_view ModelInitCommand(TBFModel model);

class TBFCOMPortClientTransport : public TBFCustomClientTransport {
public:
    explicit TBFCOMPortClientTransport(TBFCustomClient& client) : TBFCustomClientTransport(client) {}

    TBFBaudRate BaudRate() const { return baudRate_; }
    void SetBaudRate(TBFBaudRate value);
    TBFByteSize ByteSize() const { return byteSize_; }
    void SetByteSize(TBFByteSize value);
    TBFHardwareHandshake HardwareHandshake() const { return hardwareHandshake_; }
    void SetHardwareHandshake(TBFHardwareHandshake value);
    // Stored upper-cased and trimmed; Model follows the command table.
    const std::string& InitCommand() const { return initCommand_; }
    void SetInitCommand(std::string_view command);
    // A known model sets its InitCommand; dmUnknown clears it.
    TBFModel Model() const { return model_; }
    void SetModel(TBFModel value);
    TBFParity Parity() const { return parity_; }
    void SetParity(TBFParity value);
    // Serial port number: the link opens "COM<Port>" through the COM table.
    std::uint8_t Port() const { return port_; }
    void SetPort(std::uint8_t value);
    TBFSoftwareHandshake SoftwareHandshake() const { return softwareHandshake_; }
    void SetSoftwareHandshake(TBFSoftwareHandshake value);
    TBFStopBits StopBits() const { return stopBits_; }
    void SetStopBits(TBFStopBits value);

private:
    TBFBaudRate baudRate_ = br115200;
    TBFByteSize byteSize_ = bs8;
    TBFHardwareHandshake hardwareHandshake_ = hhNone;
    std::string initCommand_;
    TBFModel model_ = dmUnknown;
    TBFParity parity_ = paNone;
    std::uint8_t port_ = 1;
    TBFSoftwareHandshake softwareHandshake_ = shNone;
    TBFStopBits stopBits_ = sb1;
};

class TBFIrDAClientTransport : public TBFCustomClientTransport {
public:
    explicit TBFIrDAClientTransport(TBFCustomClient& client) : TBFCustomClientTransport(client) {}

    // "(01:02:03:04)"; empty text stores "(00:00:00:00)". Raises
    // "Invalid IrDA address format.".
    const std::string& Address() const { return address_; }
    void SetAddress(std::string_view address);
    // The IAS class name the peer offers its service under (at most 24
    // characters reach the socket address).
    const std::string& Service() const { return service_; }
    void SetService(std::string_view name);

private:
    std::string address_{"(00:00:00:00)"};
    std::string service_;
};

// ---- The client ----------------------------------------------------------------

// What a client reaches outside itself; handed in, never looked up.
struct TBFClientContext {
    // Stack access. Null: neither Bluetooth nor IrDA is available (the serial
    // transport still works).
    const bluetooth::TBFAPI* API = nullptr;
    // Where "COMn" names resolve to tty devices. Null: the process's table.
    platform::ComPortTable* ComPorts = nullptr;
    // Pairs the device before an authenticated Widcomm link. Optional.
    bluetooth::TBFAuthenticator* Authenticator = nullptr;
};

class TBFCustomClient : public bluetooth::TBFBaseComponent {
public:
    using TBFClientEvent = std::function<void(TBFCustomClient& sender)>;

    explicit TBFCustomClient(TBFClientContext context = {});
    // Clears OnDisconnect, closes, then the transports go.
    ~TBFCustomClient() override;

    // ---- Settings (ConnectTimeOut, ReadTimeOut, WriteTimeOut, Transport and
    // IrDA9WireMode need an inactive client; buffers refuse 0 with
    // "Buffer size must be great then 0.").
    TBFBluetoothClientTransport& BluetoothTransport() { return *bluetoothTransport_; }
    const TBFBluetoothClientTransport& BluetoothTransport() const { return *bluetoothTransport_; }
    TBFCOMPortClientTransport& COMPortTransport() { return *comPortTransport_; }
    const TBFCOMPortClientTransport& COMPortTransport() const { return *comPortTransport_; }
    TBFIrDAClientTransport& IrDATransport() { return *irdaTransport_; }
    const TBFIrDAClientTransport& IrDATransport() const { return *irdaTransport_; }

    std::uint32_t ConnectTimeOut() const { return connectTimeOut_; }
    void SetConnectTimeOut(std::uint32_t ms);
    bool IrDA9WireMode() const { return irda9WireMode_; }
    void SetIrDA9WireMode(bool value);
    std::uint32_t ReadBuffer() const { return readBuffer_; }
    void SetReadBuffer(std::uint32_t bytes);
    std::uint32_t ReadTimeOut() const { return readTimeOut_; }
    void SetReadTimeOut(std::uint32_t ms);
    bluetooth::TBFAPITransport Transport() const { return transport_; }
    void SetTransport(bluetooth::TBFAPITransport transport);
    std::uint32_t WriteBuffer() const { return writeBuffer_; }
    void SetWriteBuffer(std::uint32_t bytes);
    std::uint32_t WriteTimeOut() const { return writeTimeOut_; }
    void SetWriteTimeOut(std::uint32_t ms);

    TBFClientEvent OnData;
    TBFClientEvent OnDisconnect;

    // ---- State
    bool Active() const { return active_.load(); }
    // The open link's stack handle (a BlueSoleil connection, the Widcomm or
    // Toshiba COM number, a socket); -1 without one.
    std::int32_t ConnectionHandle() const { return connectionHandle_.load(); }
    bool ReadError() const { return readError_; }
    const TBFClientContext& Context() const { return context_; }

    // ---- Operations
    void Open();
    // Does nothing when inactive; otherwise closes and fires OnDisconnect.
    void Close();
    void CheckActive() const;    // "Client not connected."
    void CheckInactive() const;  // "Client already connected."

    // Reads what has arrived, up to `count` bytes, waiting up to ReadTimeOut
    // for the first; with waitAll exactly `count`. On return `count` is the
    // number delivered and `buffer` has that length. A failure closes the
    // client and raises SystemError 10053. After an earlier read failure
    // (ReadError) it delivers nothing.
    void Read(TBFByteArray& buffer, std::uint32_t& count, bool waitAll = false);
    // Sends every byte or raises.
    void Write(const TBFByteArray& buffer) { Write(buffer.data(), buffer.size()); }
    void Write(const std::uint8_t* data, std::size_t size);

    // The RFCOMM channel of the Bluetooth transport; 255 when none is found.
    std::uint8_t FindChannel();

protected:
    virtual void DoData();
    virtual void InternalOpen();
    virtual void InternalClose();

    // Makes the link by Transport (MakeLink: the Bluetooth stack paths,
    // IrDA, the serial port). A subclass may make it another way and hand
    // the result over with AdoptSerialDevice / AdoptSocket (tests use a
    // socketpair).
    virtual void OpenLink();
    // Takes `fd` as the open link, read and written like a serial device
    // (poll, FIONREAD, read, write) or like a stream socket (the peer's
    // close ends the link through message 4031/14). The client closes it.
    void AdoptSerialDevice(int fd);
    void AdoptSocket(int fd);

    std::intptr_t HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Waits `ms` while this thread's messages keep flowing.
    static void SettleWait(int ms);

    // Bytes that arrived and were not read yet; 0 without a link.
    std::size_t Pending();
    // Pending(), and until this thread's next Read returns the answer to
    // the request it is about to write is left in the link for that Read
    // (the reader thread does not wake for it). CancelAnswer gives the link
    // back to the reader thread when the request could not be sent.
    std::size_t ExpectAnswer();
    void CancelAnswer();
    // The link stays with this thread's Reads from here until KeepLink(false)
    // (TBFClientReadThread::Keep): for a run of requests that follow one
    // another, such as an object's data.
    void KeepLink(bool on);

private:
    void SetLink(std::unique_ptr<TBFLink> link);
    void CloseLink();
    void StartReader();
    void StopReader();

    TBFClientContext context_;
    std::unique_ptr<TBFBluetoothClientTransport> bluetoothTransport_;
    std::unique_ptr<TBFCOMPortClientTransport> comPortTransport_;
    std::unique_ptr<TBFIrDAClientTransport> irdaTransport_;

    std::uint32_t connectTimeOut_ = 20000;
    bool irda9WireMode_ = true;
    std::uint32_t readBuffer_ = 512;
    std::uint32_t readTimeOut_ = 30000;
    bool readError_ = false;
    bluetooth::TBFAPITransport transport_ = bluetooth::atBluetooth;
    std::uint32_t writeBuffer_ = 512;
    std::uint32_t writeTimeOut_ = 30000;
    std::atomic<bool> active_{false};

    // The open link, and the reader on its stream.
    std::unique_ptr<TBFLink> link_;
    std::atomic<std::int32_t> connectionHandle_{-1};
    std::unique_ptr<TBFClientReadThread> reader_;
    // What outlives one link: the Toshiba connect notification's event, a
    // stack connect that outlived its wait.
    TBFLinkSlots slots_;
    // OnData is posted once until the window has handled it.
    std::atomic<bool> dataPosted_{false};

    // Close can come from the window's thread (the peer closed) while
    // another thread uses the client. Open and Close run under stateLock_;
    // Read and Write count themselves in busy_ instead of holding it, and a
    // peer-close message finding either in progress leaves the close to
    // them. readerLock_ guards only the reader's lifetime (OnData).
    mutable std::recursive_mutex stateLock_;
    std::atomic<int> busy_{0};
    std::mutex readerLock_;
    // A close that runs into a failing read of its own (the Disconnect of
    // a dead link) must not close twice.
    bool closing_ = false;
};

}  // namespace tavrin::obex
