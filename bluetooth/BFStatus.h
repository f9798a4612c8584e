#pragma once
// Status codes of the BlueSoleil and Toshiba stacks and their failure texts.
//
// In the system's design these are members of the stack-access object
// (TBFAPI) that use none of its state; they are free functions here and
// TBFAPI forwards to them.
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::bluetooth {

// BlueSoleil status 1 is success, everything else a failure.
inline constexpr int kBlueSoleilSuccess = 1;

// The text of a BlueSoleil status: codes 0..11 have their fixed texts
// ("General failure.", "General success.", ... "Device does not Exists.").
// The stack defines no others; any other code (a newer stack, a damaged
// record) gives "BlueSoleil error. Code: <n>." instead of reading past the
// table.
std::string BlueSoleilStatusText(int status);
// Raises EBFError with BlueSoleilStatusText unless `status` is 1.
void CheckBlueSoleilStatus(int status);

// The text of a known Toshiba failure code, or nullopt for every other value
// (0, positive values and negative codes the stack does not list).
std::optional<std::string_view> ToshibaStatusText(int status);
// Raises EBFError "TOSHIBA ERROR: <n>\r\n<text>" for a known failure code;
// any other value passes silently.
void CheckToshibaStatus(int status);

}  // namespace tavrin::bluetooth
