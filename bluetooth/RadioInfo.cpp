// The radio information text.
#include "bluetooth/RadioInfo.h"

#include "bluetooth/BFDiscovery.h"

#include <cstdio>
#include <exception>

namespace tavrin::bluetooth {

// Only std::exception and its subclasses are caught; any of them from listing or formatting
// replaces the whole text with kNoRadioText.
std::string RadioInfoText(const TBFAPI& api, std::string* localAddress) {
    try {
        const TBFBluetoothRadios radios = EnumRadios(api);
        std::string text;
        int number = 0;
        for (const TBFBluetoothRadio& radio : radios) {
            // 16 bytes hold "0x", 8 hex digits and the NUL.
            char classText[16];
            std::snprintf(classText, sizeof classText, "0x%08X", radio.ClassOfDevice);
            text += "==== 设备 " + std::to_string(++number) + " 信息 ====\r\n";
            text += "蓝牙服务器名称:" + radio.Name + "\r\n";
            text += "蓝牙服务器蓝牙地址: " + radio.Address + "\r\n";
            text += std::string("ClassOfDevice : ") + classText + "\r\n";
            text += "ClassOfDeviceName: " + radio.ClassOfDeviceName() + "\r\n";
            text += std::string("蓝牙驱动: ") + StackDisplayName(radio.API) + "\r\n";
            text += "Server Name:" + radio.Name + "\r\n";
            // Overwritten on every iteration, so the last radio's address is the one left.
            if (localAddress != nullptr) *localAddress = radio.Address.substr(0, 19);
        }
        return text;
    } catch (const std::exception&) {
        return kNoRadioText;
    }
}

}  // namespace tavrin::bluetooth
