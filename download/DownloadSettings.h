#pragma once
// The request settings of a download: what the owner chose before the
// address is taken apart. The download component holds the one value and
// its properties read and write it; the engine, the request builder and the
// FTP dialogue read the same value through a const reference, so a setting
// changed while a transfer runs is seen at the next step that reads it.
// What the address decides (server, port, path, credentials from
// "user:password@") is the engine's ParsedUrl, never written back here.
#include <string>

#include "download/Url.h"

namespace tavrin::download {

struct DownloadSettings {
    // Credentials used when the address names none.
    std::string FtpUserName = std::string(kAnonymousUser);
    std::string FtpPassword = std::string(kAnonymousPassword);
    std::string HttpUserName, HttpPassword;
    // Only shown by the component's properties until an address is taken
    // apart; the address decides these for the transfer.
    bool UseFtp = false;
    int Port = 80;
    bool UseHttpUser = false;
    std::string FilePath;
    std::string Server;
    std::string LocalFile;

    std::string Accept = "*/*";
    std::string Referer;
    bool UseReferer = false;
    std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
    std::string Host;  // used verbatim as the Host field when not empty
    std::string Connection = "Keep-Alive";
    bool UseCookie = true;
    bool PostBody = false;  // POST instead of GET
    std::string PostType = "application/x-www-form-urlencoded";
    std::string Body;       // sent whenever not empty, also after a GET

    bool UseProxy = false;  // an ftp:// address then goes to the proxy as an HTTP request
    std::string ProxyServer;
    int ProxyPort = 80;
    // Proxy-Authorization goes out through a proxy when UseProxyUser is set
    // or a proxy user name is set.
    bool UseProxyUser = false;
    std::string ProxyUserName, ProxyPassword;

    // A PEM file of CA certificates trusted for https:// besides the
    // system's CA store; empty: the system's store alone.
    std::string ExtraCaFile;

    bool FtpPASVMode = true;  // FTP data connection by PASV (true) or PORT
    int ListenPort = 0;       // first PORT port tried; 0: the control connection's local port + 1

    int LanguageID = 1033;    // of the status and error texts
};

}  // namespace tavrin::download
