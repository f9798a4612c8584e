// Stand-in for wbtapi.dll (-> libwbtapi.so): the Widcomm stack's own
// library, which the system only loads to learn that Widcomm is installed.
// It exports nothing the system calls; loading it is logged so tests can see
// whether the presence check ran.
#include "standins/Standin.h"

namespace {

[[gnu::constructor]] void OnLoad() {
    tavrin::standins::Log("load");
}

}  // namespace
