// Texts of receiving.
#include "app/model/ReceiveTexts.h"

#include "app/model/FileInfo.h"

namespace tavrin::model {

std::string ReceiveSizeText(std::optional<std::uint64_t> length) {
    // Only a missing length reads "未知大小"; a length of zero still goes through SizeToTextForSize.
    if (!length) return "未知大小";
    return SizeToTextForSize(static_cast<long long>(*length));
}

std::string ReceiveQuestionText(const std::string& phone, const std::string& name,
                                std::optional<std::uint64_t> length) {
    // The size sits in full-width brackets: phone "P", name "a.txt", no length gives "手机 P 要发送文件
    // a.txt（未知大小），是否接收？".
    return "手机 " + phone + " 要发送文件 " + name + "（" + ReceiveSizeText(length) + "），是否接收？";
}

std::string ReceivedHintText(const std::string& name) {
    return name + " 接收成功";
}

std::string ReceiveFailedHintText(const std::string& name) {
    return name + " 接收失败";
}

}  // namespace tavrin::model
