#pragma once
// The radio information text the options dialog shows on its Bluetooth page
// (and `tavrin-cli radios` prints): one numbered block per local radio.
#include "bluetooth/BFAPI.h"

#include <string>

namespace tavrin::bluetooth {

// Shown instead of the blocks when the radios cannot be listed.
inline constexpr const char* kNoRadioText = "蓝牙设备未连接，请查看是否安装蓝牙驱动软件";

// Per radio, in list order, numbered from 1, each line ended by CRLF:
//   ==== 设备 <n> 信息 ====
//   蓝牙服务器名称:<name>
//   蓝牙服务器蓝牙地址: <address>
//   ClassOfDevice : 0x<8 upper-case hex digits>
//   ClassOfDeviceName: <class-of-device name>
//   蓝牙驱动: <BlueSoleil|Microsoft|WidComm|Toshiba|BlueZ>
//   Server Name:<name>
// No radio gives the empty text. When listing raises, the whole text is
// kNoRadioText. `localAddress`, when given, receives the address of the
// last radio listed (at most 19 characters), the local adapter address the
// exit report sends; it is left alone when there is none.
std::string RadioInfoText(const TBFAPI& api, std::string* localAddress = nullptr);

}  // namespace tavrin::bluetooth
