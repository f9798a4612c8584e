#include "download/Messages.h"

#include <array>

#include "download/ErrorCodes.h"
#include "platform/SystemError.h"

namespace tavrin::download {

namespace {

// One row per key, in the order of MsgKey: English, Simplified, Traditional.
// "{1}" and "{2}" stand for the first and second argument.
struct Row {
    MsgKey key;
    std::array<std::string_view, 3> text;
};

constexpr Row kRows[] = {
    {MsgKey::ResolvingProxy,
     {"Resolving proxy server IP...", "正在解析代理服务器 {1} IP地址...", "正在解析代理服務器 {1} IP地址..."}},
    {MsgKey::ProxyResolved,
     {"Resolved {1} IP:{2}", "代理服务器 {1} IP地址: {2}", "代理服務器 {1} IP地址: {2}"}},
    {MsgKey::ProxyResolveFailed,
     {"Resolve proxy server IP failed!", "解析代理服务器 {1} IP地址失败！", "解析代理服務器 {1} IP地址失敗！"}},
    {MsgKey::ResolvingServer,
     {"Resolving {1} IP...", "正在解析服务器 {1} IP地址...", "正在解析服務器 {1} IP地址..."}},
    {MsgKey::ServerResolved,
     {"Resolved {1} IP:{2}", "服务器 {1} IP地址: {2}", "服務器 {1} IP地址: {2}"}},
    {MsgKey::ServerResolveFailed,
     {"Resolve {1} IP failed!", "解析服务器 {1} IP地址失败！", "解析服務器 {1} IP地址失敗！"}},
    {MsgKey::CreatingSocket, {"Creating socket...", "正在创建套接字...", "正在創建套接字..."}},
    {MsgKey::SocketFailed, {"Create socket failed!", "创建套接字失败！", "創建套接字失敗！"}},
    {MsgKey::SelectFailed, {"WsAAsyncSelect failed!", "异步选择模型失败！", "異步選擇模型失敗！"}},
    {MsgKey::Connecting, {"Connecting to{1} ...", "正在连接服务器 {1} ...", "正在連接服務器 {1} ..."}},
    {MsgKey::ConnectFailed, {"Connection to{1} failed!", "连接服务器 {1} 失败！", "連接服務器 {1} 失敗！"}},
    {MsgKey::ConnectFailedWithReason,
     {"Connection to{1} failed:{2}", "连接服务器 {1} 失败：{2}", "連接服務器 {1} 失敗：{2}"}},
    {MsgKey::AcceptFailed, {"Accept to{1} failed:{2}", "接受服务器的连接失败：{2}", "接受服務器的連接失敗：{2}"}},
    {MsgKey::InvalidAddress, {"Invalid URL!", "无效的URL！", "無效的URL！"}},
    {MsgKey::WriteFailed, {"Write to file failed!", "文件写入失败！", "文件寫入失敗！"}},
    {MsgKey::CannotResumeFtp,
     {"This site can't resume broken downloads!", "FTP服务器不支持断点续传", "FTP服務器不支持斷點續傳"}},
    {MsgKey::Downloading, {"Downloading...", "开始接收数据", "開始接收數據"}},
    {MsgKey::LoggedIn, {"User logged in.", "成功登陆", "成功登陸"}},
    {MsgKey::CanResume, {"This site can resume broken downloads.", "该站点支持断点续传", "該站點支持斷點續傳"}},
    {MsgKey::CannotResume,
     {"This site can't resume broken downloads!", "该站点不支持断点续传", "該站點不支持斷點續傳"}},
    {MsgKey::TimeOut, {"Time out!", "超时！", "超時！"}},
    {MsgKey::BadResponse, {"Invalid response header!", "无效的响应头！", "無效的響應頭！"}},
    {MsgKey::BadChunk, {"Invalid chunked data!", "无效的分块数据！", "無效的分塊數據！"}},
    {MsgKey::UnsupportedCoding, {"Unsupported transfer encoding!", "不支持的传输编码！", "不支持的傳輸編碼！"}},
    {MsgKey::RequestTooLong, {"Request too long!", "请求过长！", "請求過長！"}},
    {MsgKey::ReplyTooLong, {"FTP reply too long!", "FTP服务器的应答过长！", "FTP服務器的應答過長！"}},
    {MsgKey::TooManyRedirects, {"Too many redirects!", "重定向次数过多！", "重定向次數過多！"}},
    {MsgKey::CertUntrusted,
     {"The certificate of {1} is not trusted!", "服务器 {1} 的证书不受信任！", "服務器 {1} 的證書不受信任！"}},
    {MsgKey::HostMismatch,
     {"The certificate does not belong to {1}!", "证书与服务器名 {1} 不符！", "證書與服務器名 {1} 不符！"}},
    {MsgKey::CertExpired,
     {"The certificate of {1} has expired or is not valid yet!", "服务器 {1} 的证书已过期或尚未生效！",
      "服務器 {1} 的證書已過期或尚未生效！"}},
    {MsgKey::TlsHandshakeFailed,
     {"Secure connection to {1} failed!", "与服务器 {1} 建立安全连接失败！", "與服務器 {1} 建立安全連接失敗！"}},
    {MsgKey::NotTls,
     {"{1} does not speak HTTPS on this port!", "服务器 {1} 在该端口上不支持HTTPS！",
      "服務器 {1} 在該端口上不支持HTTPS！"}},
    {MsgKey::TlsHandshaking,
     {"Securing the connection to {1} ...", "正在与服务器 {1} 建立安全连接...", "正在與服務器 {1} 建立安全連接..."}},
    {MsgKey::TlsEstablished,
     {"Secure connection to {1}: {2}", "与服务器 {1} 的安全连接：{2}", "與服務器 {1} 的安全連接：{2}"}},
    {MsgKey::Tunnelling,
     {"Asking the proxy for a tunnel to {1} ...", "正在请求代理服务器建立到 {1} 的隧道...",
      "正在請求代理服務器建立到 {1} 的隧道..."}},
    {MsgKey::PeerText, {"{1}", "{1}", "{1}"}},
    {MsgKey::SystemError, {"{2}", "{2}", "{2}"}},
};

constexpr bool RowsInKeyOrder() {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (static_cast<size_t>(kRows[i].key) != i) return false;
    }
    return true;
}
static_assert(RowsInKeyOrder(), "message rows must follow the order of MsgKey");

// Replaces "{1}"/"{2}" in the template only, so an argument that happens to
// contain "{2}" is copied as it is.
std::string Fill(std::string_view pattern, std::string_view arg1, std::string_view arg2) {
    std::string out;
    out.reserve(pattern.size() + arg1.size() + arg2.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
            out += pattern[i + 1] == '1' ? arg1 : arg2;
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace

Language LanguageFromId(int languageId) {
    switch (languageId) {
        case 2052: return Language::Simplified;
        case 1028:
        case 3076: return Language::Traditional;
        default: return Language::English;
    }
}

std::string MessageText(MsgKey key, int languageId, std::string_view arg1, std::string_view arg2) {
    const auto index = static_cast<size_t>(key);
    if (index >= std::size(kRows)) return {};
    const auto column = static_cast<size_t>(LanguageFromId(languageId));
    return Fill(kRows[index].text[column], arg1, arg2);
}

std::string ErrorText(const DownloadError& error, int languageId) {
    const std::string system =
        error.kind == DownloadError::Kind::Socket ? platform::SystemText(error.code) : std::string();
    return MessageText(error.key, languageId, error.arg, system);
}

}  // namespace tavrin::download
