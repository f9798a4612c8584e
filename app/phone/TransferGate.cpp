/*
 * A single slot behind a mutex: TryBegin claims it for one kind other than None, End frees it only
 * for the kind that holds it, and Current reads it.
 */
#include "app/phone/TransferGate.h"

namespace tavrin::phone {

bool TTransferGate::TryBegin(TransferKind kind) {
    std::lock_guard guard(mutex_);
    if (current_ != TransferKind::None || kind == TransferKind::None) return false;
    current_ = kind;
    return true;
}

void TTransferGate::End(TransferKind kind) {
    std::lock_guard guard(mutex_);
    if (current_ == kind) current_ = TransferKind::None;
}

TransferKind TTransferGate::Current() const {
    std::lock_guard guard(mutex_);
    return current_;
}

}  // namespace tavrin::phone
