#pragma once
// Everything a phone worker reaches in a test: stand-in stacks bound from a
// scratch folder, the lists with a view recorder, the settings, the locks,
// the page recorder, a key store and the device object over them.
#include <filesystem>

#include "app/model/FileLists.h"
#include "app/model/Settings.h"
#include "app/phone/BTDevice.h"
#include "bluetooth/BFAPI.h"
#include "platform/KeyStore.h"
#include "platform/Locks.h"
#include "tests/bluetooth/StackWorld.h"
#include "tests/model/ViewRecorder.h"
#include "tests/phone/PanelRecorder.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::phone::test {

class WorkerRig {
public:
    WorkerRig()
        : winsock_(bluetooth::TBFLibrarySearch::Only(world.Stacks())),
          api(winsock_, bluetooth::TBFLibrarySearch::Only(world.Stacks())),
          keys((std::filesystem::path(scratch.path()) / "keys.ini").string()) {}

    bluetooth::testing::StackWorld world;
    testsupport::ScratchFolder scratch;
    // Winsock is bound once, when it is made: the libraries come first.
    bool librariesAdded_ = (world.AddAll(), true);
    bluetooth::TBFWinsock winsock_;
    bluetooth::TBFAPI api;
    platform::AppLocks locks;
    model::test::ViewRecorder views;
    model::TFileLists lists{locks.view, &views};
    model::TSettings settings;
    PanelRecorder panel;
    platform::KeyStore keys;
    TBTDevice device{api, lists, settings, locks.worker, panel};
};

}  // namespace tavrin::phone::test
