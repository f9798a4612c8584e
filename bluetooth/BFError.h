#pragma once
// EBFError: the general exception of Bluetooth stack access. It carries one of
// the fixed English texts ("Invalid Bluetooth address format.", a BlueSoleil
// status text, "TOSHIBA ERROR: ...") that the user-facing layer catches and
// replaces with its own Chinese message or treats as a failed connection.
#include <stdexcept>

namespace tavrin::bluetooth {

class EBFError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tavrin::bluetooth
