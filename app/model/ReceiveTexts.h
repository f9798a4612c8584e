#pragma once
// The texts of receiving files pushed from a phone, shared by the program
// and tavrin-cli.
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::model {

// "手机 %1 要发送文件 %2（%3），是否接收？": the phone, the file's name and
// its size text (SizeToTextForSize; "未知大小" when the phone did not say).
std::string ReceiveQuestionText(const std::string& phone, const std::string& name,
                                std::optional<std::uint64_t> length);
std::string ReceivedHintText(const std::string& name);  // "%1 接收成功"
std::string ReceiveFailedHintText(const std::string& name);  // "%1 接收失败"
// The size part of the question and of tavrin-cli's lines.
std::string ReceiveSizeText(std::optional<std::uint64_t> length);

}  // namespace tavrin::model
