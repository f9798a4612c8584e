#include "download/Messages.h"

#include <gtest/gtest.h>

namespace tavrin::download {
namespace {

struct MessageRow {
    MsgKey key;
    const char* english;
    const char* simplified;
    const char* traditional;
};

// Arguments used throughout: "srv" as the first, "why" as the second.
const MessageRow kRows[] = {
    {MsgKey::ResolvingProxy, "Resolving proxy server IP...", "正在解析代理服务器 srv IP地址...",
     "正在解析代理服務器 srv IP地址..."},
    {MsgKey::ProxyResolved, "Resolved srv IP:why", "代理服务器 srv IP地址: why", "代理服務器 srv IP地址: why"},
    {MsgKey::ProxyResolveFailed, "Resolve proxy server IP failed!", "解析代理服务器 srv IP地址失败！",
     "解析代理服務器 srv IP地址失敗！"},
    {MsgKey::ResolvingServer, "Resolving srv IP...", "正在解析服务器 srv IP地址...", "正在解析服務器 srv IP地址..."},
    {MsgKey::ServerResolved, "Resolved srv IP:why", "服务器 srv IP地址: why", "服務器 srv IP地址: why"},
    {MsgKey::ServerResolveFailed, "Resolve srv IP failed!", "解析服务器 srv IP地址失败！", "解析服務器 srv IP地址失敗！"},
    {MsgKey::CreatingSocket, "Creating socket...", "正在创建套接字...", "正在創建套接字..."},
    {MsgKey::SocketFailed, "Create socket failed!", "创建套接字失败！", "創建套接字失敗！"},
    {MsgKey::SelectFailed, "WsAAsyncSelect failed!", "异步选择模型失败！", "異步選擇模型失敗！"},
    {MsgKey::Connecting, "Connecting tosrv ...", "正在连接服务器 srv ...", "正在連接服務器 srv ..."},
    {MsgKey::ConnectFailed, "Connection tosrv failed!", "连接服务器 srv 失败！", "連接服務器 srv 失敗！"},
    {MsgKey::ConnectFailedWithReason, "Connection tosrv failed:why", "连接服务器 srv 失败：why",
     "連接服務器 srv 失敗：why"},
    {MsgKey::AcceptFailed, "Accept tosrv failed:why", "接受服务器的连接失败：why", "接受服務器的連接失敗：why"},
    {MsgKey::InvalidAddress, "Invalid URL!", "无效的URL！", "無效的URL！"},
    {MsgKey::WriteFailed, "Write to file failed!", "文件写入失败！", "文件寫入失敗！"},
    {MsgKey::CannotResumeFtp, "This site can't resume broken downloads!", "FTP服务器不支持断点续传",
     "FTP服務器不支持斷點續傳"},
    {MsgKey::Downloading, "Downloading...", "开始接收数据", "開始接收數據"},
    {MsgKey::LoggedIn, "User logged in.", "成功登陆", "成功登陸"},
    {MsgKey::CanResume, "This site can resume broken downloads.", "该站点支持断点续传", "該站點支持斷點續傳"},
    {MsgKey::CannotResume, "This site can't resume broken downloads!", "该站点不支持断点续传",
     "該站點不支持斷點續傳"},
    {MsgKey::TimeOut, "Time out!", "超时！", "超時！"},
    {MsgKey::BadResponse, "Invalid response header!", "无效的响应头！", "無效的響應頭！"},
    {MsgKey::BadChunk, "Invalid chunked data!", "无效的分块数据！", "無效的分塊數據！"},
    {MsgKey::UnsupportedCoding, "Unsupported transfer encoding!", "不支持的传输编码！", "不支持的傳輸編碼！"},
    {MsgKey::RequestTooLong, "Request too long!", "请求过长！", "請求過長！"},
};

TEST(Messages, EveryKeyInEachLanguageColumn) {
    const struct {
        int id;
        const char* MessageRow::*column;
    } kLanguages[] = {
        {1033, &MessageRow::english},     {0, &MessageRow::english},         {2052, &MessageRow::simplified},
        {1028, &MessageRow::traditional}, {3076, &MessageRow::traditional},
    };
    for (const auto& lang : kLanguages) {
        for (const auto& row : kRows) {
            EXPECT_EQ(MessageText(row.key, lang.id, "srv", "why"), row.*lang.column)
                << "key " << static_cast<int>(row.key) << " language " << lang.id;
        }
    }
}

TEST(Messages, ArgumentsAreCopiedNotExpanded) {
    EXPECT_EQ(MessageText(MsgKey::ProxyResolved, 1033, "{2}", "1.2.3.4"), "Resolved {2} IP:1.2.3.4");
}

}  // namespace
}  // namespace tavrin::download
