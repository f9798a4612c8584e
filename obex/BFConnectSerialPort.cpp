// The serial-port path: a phone on a serial cable, "COM<Port>" of the COM
// port transport opened through the COM table and set up with termios from
// its settings. The close is the device's.
#include "obex/BFCustomClient.h"
#include "obex/BFLinkPaths.h"
#include "obex/BFSerialDevice.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <termios.h>

namespace tavrin::obex {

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

// Binary mode alone, then what the settings add.
void SetUpPort(int fd, const TBFCOMPortClientTransport& com) {
    termios tio{};
    if (::tcgetattr(fd, &tio) < 0) platform::RaiseLastOSError();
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
    if (::tcsetattr(fd, TCSANOW, &tio) < 0) platform::RaiseLastOSError();
}

class TBFSerialPortLink final : public TBFPortLink {
public:
    explicit TBFSerialPortLink(TBFLinkEnv& env);
};

TBFSerialPortLink::TBFSerialPortLink(TBFLinkEnv& env) : TBFPortLink(nullptr) {
    const TBFCOMPortClientTransport& com = env.client.COMPortTransport();
    platform::UniqueFd fd = OpenSerialFile("\\\\.\\COM" + std::to_string(com.Port()), env.client.Context().ComPorts);
    SetUpPort(fd.get(), com);
    PrepareSerialDevice(fd.get());
    device_ = TBFDeviceStream(std::move(fd));
}

}  // namespace

std::unique_ptr<TBFLink> OpenSerialPortLink(TBFLinkEnv& env) { return std::make_unique<TBFSerialPortLink>(env); }

}  // namespace tavrin::obex
