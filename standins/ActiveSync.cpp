// Stand-in for the ActiveSync remote API (RAPI.DLL -> libRAPI.so).
//
// The system only tests that the library and all of its names are there and
// calls CeRapiUninit when it unloads. CeRapiInit connects when the world's
// [Stacks] ActiveSync is present. Everything else fails (E_FAIL for the
// calls that answer with a result code, 0 for the rest); a device behind
// ActiveSync is not part of the world.
#include "stackabi/BFDetectRecords.h"
#include "standins/Standin.h"

#include <cstdint>
#include <type_traits>

using namespace tavrin::stackabi;
using tavrin::standins::Call;
using tavrin::standins::Log;
using tavrin::standins::World;

namespace {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);  // E_FAIL

}  // namespace

TAVRIN_STANDIN_EXPORT std::int32_t CeRapiInit() {
    Log(Call("CeRapiInit"));
    return World::Current().activeSync ? kOk : kFail;
}

TAVRIN_STANDIN_EXPORT std::int32_t CeRapiUninit() {
    Log(Call("CeRapiUninit"));
    return kOk;
}

static_assert(std::is_same_v<decltype(CeRapiUninit), PFN_CeRapiUninit>);

// Argument lists of these are not needed by the system.
#define STANDIN_HRESULT(name) \
    TAVRIN_STANDIN_EXPORT std::int32_t name() { return kFail; }
#define STANDIN_FAIL(name) \
    TAVRIN_STANDIN_EXPORT std::int32_t name() { return 0; }
STANDIN_FAIL(CeFindAllFiles)
STANDIN_HRESULT(CeRapiFreeBuffer)
STANDIN_HRESULT(CeRapiInitEx)
STANDIN_FAIL(CeCreateDatabase)
STANDIN_FAIL(CeDeleteDatabase)
STANDIN_FAIL(CeDeleteRecord)
STANDIN_FAIL(CeFindFirstDatabase)
STANDIN_FAIL(CeFindNextDatabase)
STANDIN_FAIL(CeOidGetInfo)
STANDIN_FAIL(CeOpenDatabase)
STANDIN_FAIL(CeReadRecordProps)
STANDIN_FAIL(CeSeekDatabase)
STANDIN_FAIL(CeSetDatabaseInfo)
STANDIN_FAIL(CeWriteRecordProps)
STANDIN_FAIL(CeFindFirstFile)
STANDIN_FAIL(CeFindNextFile)
STANDIN_FAIL(CeFindClose)
STANDIN_FAIL(CeGetFileAttributes)
STANDIN_FAIL(CeSetFileAttributes)
STANDIN_FAIL(CeCreateFile)
STANDIN_FAIL(CeReadFile)
STANDIN_FAIL(CeWriteFile)
STANDIN_FAIL(CeCloseHandle)
STANDIN_FAIL(CeFindAllDatabases)
STANDIN_FAIL(CeGetLastError)
STANDIN_HRESULT(GetRapiError)
STANDIN_FAIL(CeSetFilePointer)
STANDIN_FAIL(CeSetEndOfFile)
STANDIN_FAIL(CeCreateDirectory)
STANDIN_FAIL(CeRemoveDirectory)
STANDIN_FAIL(CeCreateProcess)
STANDIN_FAIL(CeMoveFile)
STANDIN_FAIL(CeCopyFile)
STANDIN_FAIL(CeDeleteFile)
STANDIN_FAIL(CeGetFileSize)
STANDIN_FAIL(CeRegOpenKeyEx)
STANDIN_FAIL(CeRegEnumKeyEx)
STANDIN_FAIL(CeRegCreateKeyEx)
STANDIN_FAIL(CeRegCloseKey)
STANDIN_FAIL(CeRegDeleteKey)
STANDIN_FAIL(CeRegEnumValue)
STANDIN_FAIL(CeRegDeleteValue)
STANDIN_FAIL(CeRegQueryInfoKey)
STANDIN_FAIL(CeRegQueryValueEx)
STANDIN_FAIL(CeRegSetValueEx)
STANDIN_FAIL(CeGetStoreInformation)
STANDIN_FAIL(CeGetSystemMetrics)
STANDIN_FAIL(CeGetDesktopDeviceCaps)
STANDIN_FAIL(CeGetSystemInfo)
STANDIN_FAIL(CeSHCreateShortcut)
STANDIN_FAIL(CeSHGetShortcutTarget)
STANDIN_FAIL(CeCheckPassword)
STANDIN_FAIL(CeGetFileTime)
STANDIN_FAIL(CeSetFileTime)
STANDIN_FAIL(CeGetVersionEx)
STANDIN_FAIL(CeGetWindow)
STANDIN_FAIL(CeGetWindowLong)
STANDIN_FAIL(CeGetWindowText)
STANDIN_FAIL(CeGetClassName)
STANDIN_FAIL(CeGlobalMemoryStatus)
#ifndef TAVRIN_STANDIN_BROKEN
STANDIN_FAIL(CeGetSystemPowerStatusEx)
#endif
