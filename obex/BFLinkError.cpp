/*
 * Turns a link error into what callers see: a refusal goes through the OBEX response text,
 * everything else through the system error for its code.
 */
#include "obex/BFLinkError.h"

#include "obex/OBEXPacket.h"
#include "platform/SystemError.h"

namespace tavrin::obex {

std::string LinkErrorText(const TBFLinkError& error) {
    if (error.IsRefusal()) return ResponseErrorText(static_cast<std::uint8_t>(error.code), error.detail);
    return platform::SystemErrorText(error.code);
}

void RaiseLinkError(const TBFLinkError& error) {
    if (error.IsRefusal()) throw EOBEXRefused(error);
    platform::RaiseLastOSError(error.code);
}

}  // namespace tavrin::obex
