#pragma once
// Internal: the connect paths MakeLink chooses from, one per file. Each
// makes its link or raises, leaving nothing behind.
#include "bluetooth/BFRadio.h"
#include "obex/BFLink.h"

#include <memory>

namespace tavrin::obex {

// Bluetooth, by the radio's stack.
std::unique_ptr<TBFLink> OpenBlueSoleilLink(TBFLinkEnv& env, const bluetooth::TBFBluetoothRadio& radio);
std::unique_ptr<TBFLink> OpenMicrosoftLink(TBFLinkEnv& env, const bluetooth::TBFBluetoothRadio& radio);
std::unique_ptr<TBFLink> OpenWidcommLink(TBFLinkEnv& env, const bluetooth::TBFBluetoothRadio& radio);
std::unique_ptr<TBFLink> OpenToshibaLink(TBFLinkEnv& env, const bluetooth::TBFBluetoothRadio& radio);
// The other transports.
std::unique_ptr<TBFLink> OpenIrDALink(TBFLinkEnv& env);
std::unique_ptr<TBFLink> OpenSerialPortLink(TBFLinkEnv& env);

}  // namespace tavrin::obex
