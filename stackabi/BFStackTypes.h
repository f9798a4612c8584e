#pragma once
// The scalar types of the stack libraries' C interface.
//
// The Windows stacks used their own calling convention; here every entry
// point is a plain C function with the same argument list. Windows types
// keep their sizes: BOOL is a 32-bit int, DWORD a 32-bit unsigned, LONG a
// 32-bit int, WCHAR a UTF-16 code unit, a handle or a socket pointer-sized.
#include <cstdint>

namespace tavrin::stackabi {

using BFBool = std::int32_t;
using BFDword = std::uint32_t;
using BFLong = std::int32_t;
using BFHandle = std::uintptr_t;  // a window of the program (tavrin_msg.h) or a stack object
using BFSocket = std::uintptr_t;
using BFWChar = std::uint16_t;  // a UTF-16 code unit
inline constexpr BFSocket kInvalidSocket = ~BFSocket{0};
inline constexpr int kSocketError = -1;

}  // namespace tavrin::stackabi
