#include "download/Messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "download/ErrorCodes.h"
#include "download/SocketOps.h"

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
    {MsgKey::ReplyTooLong, "FTP reply too long!", "FTP服务器的应答过长！", "FTP服務器的應答過長！"},
    {MsgKey::TooManyRedirects, "Too many redirects!", "重定向次数过多！", "重定向次數過多！"},
    {MsgKey::CertUntrusted, "The certificate of srv is not trusted!", "服务器 srv 的证书不受信任！",
     "服務器 srv 的證書不受信任！"},
    {MsgKey::HostMismatch, "The certificate does not belong to srv!", "证书与服务器名 srv 不符！",
     "證書與服務器名 srv 不符！"},
    {MsgKey::CertExpired, "The certificate of srv has expired or is not valid yet!",
     "服务器 srv 的证书已过期或尚未生效！", "服務器 srv 的證書已過期或尚未生效！"},
    {MsgKey::TlsHandshakeFailed, "Secure connection to srv failed!", "与服务器 srv 建立安全连接失败！",
     "與服務器 srv 建立安全連接失敗！"},
    {MsgKey::NotTls, "srv does not speak HTTPS on this port!", "服务器 srv 在该端口上不支持HTTPS！",
     "服務器 srv 在該端口上不支持HTTPS！"},
    {MsgKey::TlsHandshaking, "Securing the connection to srv ...", "正在与服务器 srv 建立安全连接...",
     "正在與服務器 srv 建立安全連接..."},
    {MsgKey::TlsEstablished, "Secure connection to srv: why", "与服务器 srv 的安全连接：why",
     "與服務器 srv 的安全連接：why"},
    {MsgKey::Tunnelling, "Asking the proxy for a tunnel to srv ...", "正在请求代理服务器建立到 srv 的隧道...",
     "正在請求代理服務器建立到 srv 的隧道..."},
    {MsgKey::PeerText, "srv", "srv", "srv"},
    {MsgKey::SystemError, "why", "why", "why"},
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

// Socket errors: errno values read as the system has them, the Windows
// numbers the system keeps as Windows words them.
TEST(Messages, SocketErrorTexts) {
    EXPECT_EQ(SystemText(ECONNREFUSED), std::strerror(ECONNREFUSED));
    EXPECT_EQ(SystemText(kErrHostNotFound), "No such host is known.");
    EXPECT_EQ(SystemText(10054), "An existing connection was forcibly closed by the remote host.");
}

// Each kind of error gives the owner the number and the text it always had:
// the engine's code, the HTTP status, the FTP reply code or the socket error,
// with the text in the owner's language.
// Retrying is decided on the kind of error, not on its bare number: the
// same numbers in another numbering are not retried.
TEST(Messages, OnlyTransientErrorsAreRetryable) {
    const struct {
        DownloadError error;
        bool retryable;
    } kCases[] = {
        {DownloadError::Engine(kErrTimeOut, MsgKey::TimeOut), true},
        {DownloadError::HttpStatus(500, MsgKey::PeerText), true},
        {DownloadError::HttpStatus(503, MsgKey::PeerText), true},
        {DownloadError::Socket(ETIMEDOUT, MsgKey::SystemError), true},
        {DownloadError::Socket(ENOTSOCK, MsgKey::SystemError), true},
        {DownloadError::Socket(10060, MsgKey::SystemError), true},
        {DownloadError::Socket(10038, MsgKey::SystemError), true},
        {DownloadError::HttpStatus(404, MsgKey::PeerText), false},
        {DownloadError::HttpStatus(502, MsgKey::PeerText), false},
        {DownloadError::FtpReply(500, "500 Syntax error"), false},
        {DownloadError::Socket(3, MsgKey::SystemError), false},  // ESRCH, not the time-out
        {DownloadError::Engine(kErrBadResponse, MsgKey::BadResponse), false},
        {DownloadError::Engine(kErrCertUntrusted, MsgKey::PeerText), false},
        {DownloadError::Socket(ECONNREFUSED, MsgKey::ConnectFailed), false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.error.Retryable(), c.retryable)
            << static_cast<int>(c.error.kind) << " " << c.error.code;
    }
}

TEST(Messages, ErrorsGiveTheirNumberAndText) {
    using E = DownloadError;
    const std::string refused = std::strerror(ECONNREFUSED);
    const std::string reset = std::strerror(ECONNRESET);
    const struct {
        DownloadError error;
        int language;
        int number;
        std::string text;
    } cases[] = {
        {E::Engine(kErrInvalidAddress, MsgKey::InvalidAddress), 1033, 1, "Invalid URL!"},
        {E::Engine(kErrInvalidAddress, MsgKey::RequestTooLong), 2052, 1, "请求过长！"},
        {E::Engine(kErrTimeOut, MsgKey::TimeOut), 1028, 3, "超時！"},
        {E::Engine(kErrBadResponse, MsgKey::ReplyTooLong), 1033, 5, "FTP reply too long!"},
        {E::Engine(kErrBadResponse, MsgKey::PeerText, "227 no address"), 2052, 5, "227 no address"},
        {E::HttpStatus(404, MsgKey::PeerText, "Not Found"), 2052, 404, "Not Found"},
        {E::HttpStatus(302, MsgKey::TooManyRedirects), 1033, 302, "Too many redirects!"},
        {E::HttpStatus(301, MsgKey::TooManyRedirects), 3076, 301, "重定向次數過多！"},
        {E::FtpReply(426, "426 Transfer aborted."), 2052, 426, "426 Transfer aborted."},
        {E::FtpReply(230, "230 no password needed"), 1033, 230, "230 no password needed"},
        {E::Socket(ECONNREFUSED, MsgKey::ConnectFailedWithReason, "srv"), 1033, ECONNREFUSED,
         "Connection tosrv failed:" + refused},
        {E::Socket(ECONNRESET, MsgKey::AcceptFailed, "srv"), 3076, ECONNRESET, "接受服務器的連接失敗：" + reset},
        {E::Socket(kErrHostNotFound, MsgKey::ServerResolveFailed, "nohost"), 2052, 11001,
         "解析服务器 nohost IP地址失败！"},
        // The TLS failures have codes of their own, apart from every other kind's.
        {E::Engine(kErrCertUntrusted, MsgKey::CertUntrusted, "srv"), 1033, 7, "The certificate of srv is not trusted!"},
        {E::Engine(kErrHostMismatch, MsgKey::HostMismatch, "srv"), 2052, 8, "证书与服务器名 srv 不符！"},
        {E::Engine(kErrCertExpired, MsgKey::CertExpired, "srv"), 3076, 9, "服務器 srv 的證書已過期或尚未生效！"},
        {E::Engine(kErrTlsHandshake, MsgKey::TlsHandshakeFailed, "srv"), 1033, 10, "Secure connection to srv failed!"},
        {E::Engine(kErrNotTls, MsgKey::NotTls, "srv"), 2052, 11, "服务器 srv 在该端口上不支持HTTPS！"},
        {E::Socket(10054, MsgKey::SystemError), 2052, 10054,
         "An existing connection was forcibly closed by the remote host."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.Number(), c.number) << c.text;
        EXPECT_EQ(ErrorText(c.error, c.language), c.text) << c.number;
    }
}

}  // namespace
}  // namespace tavrin::download
