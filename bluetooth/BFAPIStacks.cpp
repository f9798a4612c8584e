// The four stack probes of TBFAPI::Load and their releases, and the table
// that runs them in their fixed order. Each probe binds its library all or
// nothing, asks the stack whether it works, and on failure undoes what it
// started; ReleaseUnused then drops the library. BlueZ's probe is in
// bluez/BFStackBlueZ.cpp.
#include "bluetooth/BFAPI.h"
#include "bluetooth/BFStacks.h"

#include "stackabi/BFDetectRecords.h"

#include <cstring>

namespace tavrin::bluetooth {

using namespace stackabi;

void TBFAPI::LoadBlueSoleil() {
    blueSoleil_ = search_.Load("btfunc.dll");
    if (!blueSoleil_ || !blueSoleilTable_.BindAll(*blueSoleil_)) return;
    const auto& t = blueSoleilTable_;
    if (!t.Get<PFN_BT_InitializeLibrary>(BlueSoleilFn::BT_InitializeLibrary)()) return;
    // Waits up to 5 seconds for the service; starts it when it is not up.
    if (!t.Get<PFN_BT_IsBlueSoleilStarted>(BlueSoleilFn::BT_IsBlueSoleilStarted)(5)) {
        t.Get<PFN_BT_StartBluetooth>(BlueSoleilFn::BT_StartBluetooth)();
    }
    if (t.Get<PFN_BT_IsBluetoothReady>(BlueSoleilFn::BT_IsBluetoothReady)(5)) {
        apis_.Include(baBlueSoleil);
    } else {
        t.Get<PFN_BT_UninitializeLibrary>(BlueSoleilFn::BT_UninitializeLibrary)();
    }
}

void TBFAPI::LoadWidcomm() {
    // wbtapi only tells that the Widcomm stack is installed; every call goes
    // through the bridge.
    if (!search_.Load("wbtapi.dll")) return;
    widcomm_ = search_.Load("bftowdthunk.dll");
    if (!widcomm_ || !widcommTable_.BindAll(*widcomm_)) return;
    const auto& t = widcommTable_;
    t.Get<PFN_WD_InitDLL>(WidcommFn::WD_InitDLL)();  // its answer says nothing the next two calls do not
    if (t.Get<PFN_WD_IsStackServerUp>(WidcommFn::WD_IsStackServerUp)() &&
        t.Get<PFN_WD_IsDeviceReady>(WidcommFn::WD_IsDeviceReady)()) {
        apis_.Include(baWidComm);
    } else {
        t.Get<PFN_WD_FreeDLL>(WidcommFn::WD_FreeDLL)();
    }
}

void TBFAPI::LoadToshiba() {
    toshiba_ = search_.Load("TosBtAPI.dll");
    if (!toshiba_ || !toshibaTable_.BindAll(*toshiba_)) return;
    const auto& t = toshibaTable_;
    // The stack tells its clients apart by name; the thread id keeps two
    // programs (or two runs) from sharing one.
    const std::string appName = ToshibaApplicationName(static_cast<std::uint32_t>(::gettid()));
    BFLong status = 0;
    if (!t.Get<PFN_BtOpenAPI>(ToshibaFn::BtOpenAPI)(window_.Handle(), appName.c_str(), &status)) return;
    if (t.Get<PFN_BtExecBtMng>(ToshibaFn::BtExecBtMng)(&status)) {
        TBtLocalInfo2 info;
        std::memset(&info, 0, sizeof info);
        if (t.Get<PFN_BtGetLocalInfo2>(ToshibaFn::BtGetLocalInfo2)(&info, &status)) apis_.Include(baToshiba);
    }
    if (!apis_.Contains(baToshiba)) t.Get<PFN_BtCloseAPI>(ToshibaFn::BtCloseAPI)(&status);
}

void TBFAPI::LoadMicrosoft() {
    microsoft_ = search_.Load("irprops.cpl");
    if (!microsoft_) microsoft_ = search_.Load("bthprops.cpl");
    if (!microsoft_ || !microsoftTable_.BindAll(*microsoft_)) return;
    const auto& t = microsoftTable_;
    const TBluetoothFindRadioParams params{sizeof(TBluetoothFindRadioParams)};
    BFHandle radio = 0;
    const BFHandle find = t.Get<PFN_BluetoothFindFirstRadio>(MicrosoftFn::BluetoothFindFirstRadio)(&params, &radio);
    platform::UniqueFd radioHandle = stacks::OwnRadioHandle(radio);
    if (find == 0) return;
    apis_.Include(baWinSock);
    radioHandle.reset();
    t.Get<PFN_BluetoothFindRadioClose>(MicrosoftFn::BluetoothFindRadioClose)(find);
}

// Tables are zeroed before their library goes, so no pointer into an
// unloaded library survives.
void TBFAPI::ReleaseBlueSoleil(bool cleanUp) {
    if (cleanUp) blueSoleilTable_.Get<PFN_BT_UninitializeLibrary>(BlueSoleilFn::BT_UninitializeLibrary)();
    blueSoleilTable_.Clear();
    blueSoleil_.reset();
}

void TBFAPI::ReleaseWidcomm(bool cleanUp) {
    if (cleanUp) widcommTable_.Get<PFN_WD_FreeDLL>(WidcommFn::WD_FreeDLL)();
    widcommTable_.Clear();
    widcomm_.reset();
}

void TBFAPI::ReleaseToshiba(bool cleanUp) {
    if (cleanUp) {
        BFLong status = 0;
        toshibaTable_.Get<PFN_BtCloseAPI>(ToshibaFn::BtCloseAPI)(&status);
    }
    toshibaTable_.Clear();
    toshiba_.reset();
}

void TBFAPI::ReleaseMicrosoft(bool) {
    microsoftTable_.Clear();
    microsoft_.reset();
}

const TBFAPI::StackLibrary TBFAPI::kStackLibraries[5] = {
    {baBlueSoleil, &TBFAPI::LoadBlueSoleil, &TBFAPI::ReleaseBlueSoleil},
    {baWidComm, &TBFAPI::LoadWidcomm, &TBFAPI::ReleaseWidcomm},
    {baToshiba, &TBFAPI::LoadToshiba, &TBFAPI::ReleaseToshiba},
    {baWinSock, &TBFAPI::LoadMicrosoft, &TBFAPI::ReleaseMicrosoft},
    // After the four; it holds no library.
    {baBlueZ, &TBFAPI::LoadBlueZ, nullptr},
};

}  // namespace tavrin::bluetooth
