#pragma once
// Internal: the BlueSoleil connect thread (TBSConnectThread) and the records
// its stack call works on. A connect that outlives the opener's wait stays
// with the client until it is finished.
#include "bluetooth/BFAPI.h"
#include "stackabi/BFConnectRecords.h"

#include <atomic>
#include <memory>
#include <thread>

namespace tavrin::obex {

struct TBFBlueSoleilConnect {
    stackabi::TBSDeviceInfo device{};
    stackabi::TBSSPPExConnectInfo service{};
    stackabi::BFDword handle = 0;
    stackabi::BFDword result = 0;
    std::atomic<bool> done{false};
    std::thread thread;
};

// Joins a connect thread that outlived its wait; a link it made after all
// is released at once, since nobody uses it.
void FinishBlueSoleilConnect(const bluetooth::TBFAPI* api, std::unique_ptr<TBFBlueSoleilConnect>& pending);

}  // namespace tavrin::obex
