// Serial devices: the virtual COM ports the BlueSoleil, Widcomm and Toshiba
// stacks create, and a phone on a serial cable. A "COMn" name is resolved
// through the COM port table to a tty; the device is opened exclusively and
// non-blocking (the reader polls it, writes wait up to WriteTimeOut).
#include "obex/BFCustomClient.h"

#include "bluetooth/BFAPI.h"
#include "platform/ComPorts.h"
#include "platform/SystemError.h"
#include "stackabi/BFConnectRecords.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tavrin::obex {

using namespace tavrin::bluetooth;
using namespace tavrin::stackabi;

namespace {

speed_t SpeedOf(TBFBaudRate rate) {
    // Linux offers the classic rates; the in-between rates of the Windows
    // table take the next standard one below.
    switch (rate) {
        case br110: return B110;
        case br300: return B300;
        case br600: return B600;
        case br1200: return B1200;
        case br2400: return B2400;
        case br4800: return B4800;
        case br9600: return B9600;
        case br14400: return B9600;
        case br19200: return B19200;
        case br38400: return B38400;
        case br56000: return B38400;
        case br57600: return B57600;
        case br115200: return B115200;
        case br128000: return B115200;
        case br256000: return B230400;
    }
    return B115200;
}

// Closes the descriptor unless released: the failure paths of an open.
class FdGuard {
public:
    explicit FdGuard(int& fd) : fd_(fd) {}
    ~FdGuard() {
        if (armed_ && fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void Release() { armed_ = false; }

private:
    int& fd_;
    bool armed_ = true;
};

}  // namespace

int TBFCustomClient::OpenSerialFile(const std::string& name) {
    platform::ComPortTable& table = context_.ComPorts != nullptr ? *context_.ComPorts : platform::ProcessComPorts();
    const std::optional<std::string> path = table.Resolve(name);
    if (!path) platform::RaiseLastOSError(ENOENT);
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) platform::RaiseLastOSError();
    // Exclusive, as the port is on Windows: a second opener fails.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        const int code = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        platform::RaiseLastOSError(code);
    }
    if (::isatty(fd)) ::ioctl(fd, TIOCEXCL);
    return fd;
}

void TBFCustomClient::PrepareSerialDevice() {
    // Driver queue sizes are the kernel's on Linux; the time-outs are ours
    // (Read waits up to ReadTimeOut, writes up to WriteTimeOut). What is
    // left is to drop whatever was queued before the link was ours.
    if (::isatty(portHandle_) && ::tcflush(portHandle_, TCIOFLUSH) < 0) platform::RaiseLastOSError();
}

void TBFCustomClient::OpenSerialDevice(const std::string& name) {
    portHandle_ = OpenSerialFile(name);
    FdGuard guard(portHandle_);
    if (openTransport_ == atBluetooth && linkStack_ == baWidComm) {
        auto* connected = API().Widcomm().Get<PFN_WD_IsRemoteDeviceConnected>(WidcommFn::WD_IsRemoteDeviceConnected);
        const TBFBluetoothAddress address = StringToBluetoothAddress(bluetoothTransport_->Address());
        if (connected == nullptr || !connected(address.data())) {
            throw EBFError("Remote device not found or not connected.");
        }
    }
    PrepareSerialDevice();
    guard.Release();
    linkKind_ = LinkKind::Serial;
}

void TBFCustomClient::SerialPortOpen() {
    portHandle_ = OpenSerialFile("\\\\.\\COM" + std::to_string(comPortTransport_->Port()));
    FdGuard guard(portHandle_);
    const TBFCOMPortClientTransport& com = *comPortTransport_;

    termios tio{};
    if (::tcgetattr(portHandle_, &tio) < 0) platform::RaiseLastOSError();
    // Binary mode alone, then what the settings add.
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CREAD | CLOCAL;
    if (com.Parity() != paNone) tio.c_iflag |= INPCK;
    if (com.HardwareHandshake() == hhRTSCTS) tio.c_cflag |= CRTSCTS;
    if (com.SoftwareHandshake() == shXONXOFF) tio.c_iflag |= IXON | IXOFF;
    switch (com.ByteSize()) {
        case bs4: platform::RaiseLastOSError(EINVAL);  // no 4-bit characters here
        case bs5: tio.c_cflag |= CS5; break;
        case bs6: tio.c_cflag |= CS6; break;
        case bs7: tio.c_cflag |= CS7; break;
        case bs8: tio.c_cflag |= CS8; break;
    }
    switch (com.Parity()) {
        case paNone: break;
        case paOdd: tio.c_cflag |= PARENB | PARODD; break;
        case paEven: tio.c_cflag |= PARENB; break;
        case paMark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case paSpace: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    if (com.StopBits() != sb1) tio.c_cflag |= CSTOPB;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOf(com.BaudRate());
    if (::cfsetispeed(&tio, speed) < 0 || ::cfsetospeed(&tio, speed) < 0) platform::RaiseLastOSError();
    if (::tcsetattr(portHandle_, TCSANOW, &tio) < 0) platform::RaiseLastOSError();
    PrepareSerialDevice();
    guard.Release();
    linkKind_ = LinkKind::Serial;
    closePath_ = ClosePath::SerialPort;
}

}  // namespace tavrin::obex
