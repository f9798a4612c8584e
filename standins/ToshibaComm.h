#pragma once
// What the Toshiba stand-in's two files share: the stack's readiness and the
// record of blocks handed out by BtMemAlloc.
namespace tavrin::standins {

// BtOpenAPI succeeded and the world calls the stack ready.
bool ToshibaStackReady();
// BtMemFree of a block: it is no longer one of BtMemAlloc's.
void ForgetToshibaBlock(void* memory);

}  // namespace tavrin::standins
