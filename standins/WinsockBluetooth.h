#pragma once
// The Winsock stand-in's Bluetooth (RFCOMM) sockets, for Winsock.cpp's
// socket() and closesocket().
#include "stackabi/BFStackTypes.h"

namespace tavrin::standins {

// socket(32, stream, 3): a socket for a later connect to a device of the
// world; kInvalidSocket (errno = the Windows code) when the Microsoft stack
// is not ready.
stackabi::BFSocket OpenBluetoothSocket();
// True when `s` was a Bluetooth socket (it is closed now).
bool CloseBluetoothSocket(stackabi::BFSocket s);

}  // namespace tavrin::standins
