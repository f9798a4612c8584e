/*
 * Reads TSettings from an INI file, applies the start-up rules through ISettingsHost, and writes
 * the settings back. ReadSettings replaces an out-of-range AuthPIN, MaxReceiveMiB or site address
 * with its default. ApplyLoadRules runs after reading: it shows the device lock, fills an empty
 * download folder and starts the scan timer. WriteSettings first loads the existing file, so keys
 * it does not write keep their values in the file. Download folder lists are texts in which each
 * folder is followed by "|".
 */
#include "app/model/Settings.h"

#include <cctype>
#include <climits>
#include <exception>

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace tavrin::model {
namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kBluetooth = "Bluetooth";
constexpr const char* kDownload = "Download";
constexpr const char* kSystemSet = "SystemSet";
constexpr const char* kSite = "Site";

bool IsWebSiteAddress(const std::string& text) {
    const auto starts = [&text](const char* prefix) {
        const std::string p(prefix);
        if (text.size() <= p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) return false;
        return true;
    };
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return starts("http://") || starts("https://");
}

}  // namespace

bool TSettings::ReadSettings(const std::string& path) {
    platform::IniFile ini;
    // When the file cannot be loaded, every field keeps its previous value.
    if (!ini.Load(path)) return false;
    AutoUpdate = ini.ReadBool(kGeneral, "AutoUpdate", false);
    Devlock = ini.ReadBool(kBluetooth, "Devlock", false);
    DevlockAddress = ini.ReadString(kBluetooth, "DevlockAddress", "");
    AutoScan = ini.ReadBool(kBluetooth, "AutoScan", false);
    AutoScanSec = ini.ReadInteger(kBluetooth, "AutoScanSec", 0);
    DevPINCode = ini.ReadString(kBluetooth, "DevPINCode", "");
    AuthPIN = ini.ReadString(kBluetooth, "AuthPIN", kDefaultAuthPIN);
    // A Bluetooth PIN has 1 to 16 characters; anything else keeps the default.
    if (AuthPIN.empty() || AuthPIN.size() > 16) AuthPIN = kDefaultAuthPIN;
    ReceiveFiles = ini.ReadBool(kBluetooth, "ReceiveFiles", true);
    AutoAcceptPaired = ini.ReadBool(kBluetooth, "AutoAcceptPaired", false);
    MaxReceiveMiB = ini.ReadInteger(kBluetooth, "MaxReceiveMiB", kDefaultMaxReceiveMiB);
    if (MaxReceiveMiB < 1 || MaxReceiveMiB > 1048576) MaxReceiveMiB = kDefaultMaxReceiveMiB;
    SiteAddress = ini.ReadString(kSite, "Address", kDefaultSiteAddress);
    if (!IsWebSiteAddress(SiteAddress)) SiteAddress = kDefaultSiteAddress;
    UsageReport = ini.ReadBool(kSite, "UsageReport", true);
    DefaultDownPath = ini.ReadString(kDownload, "DefaultDownPath", "");
    DownloadPaths = ini.ReadString(kDownload, "DownloadPaths", "");
    DefaultDownFlag = ini.ReadBool(kDownload, "DefaultDownFlag", false);
    DefaultTextType = ini.ReadBool(kDownload, "DefaultTextType", false);
    return true;
}

void TSettings::ApplyLoadRules(ISettingsHost& host, const std::string& programFolder) {
    // The device lock is shown before any field is adjusted, whatever AutoScan holds.
    host.ShowDeviceLock(Devlock, DevlockAddress);

    if (DefaultDownPath.empty()) {
        DefaultDownPath = programFolder;
        // With programFolder "/opt/t" the result is "/opt/t/downloads/"; an empty programFolder
        // gives "downloads/".
        if (!DefaultDownPath.empty() && DefaultDownPath.back() != '/') DefaultDownPath += '/';
        DefaultDownPath += "downloads/";
    }

    if (AutoScan) {
        // A value below 5 is raised to 5; for example 3 becomes 5 and the timer gets 300000.
        if (AutoScanSec < 5) AutoScanSec = 5;
        // Values above INT_MAX / 60000 (35791) would overflow the int product, so the host is not
        // called; that case and a refused timer both turn AutoScan off and set AutoScanSec to 30.
        bool started = AutoScanSec <= INT_MAX / 60000 && host.StartScanTimer(AutoScanSec * 60000);
        if (!started) {
            AutoScan = false;
            AutoScanSec = 30;
        }
    }
}

bool TSettings::WriteSettings(const std::string& path, int* errorCode) const {
    try {
        platform::IniFile ini;
        // A failed load is ignored here, so the save starts from an empty document.
        ini.Load(path);  // keeps the lines we do not own; a missing file is an empty document
        ini.WriteBool(kGeneral, "AutoUpdate", AutoUpdate);
        ini.WriteBool(kBluetooth, "Devlock", Devlock);
        ini.WriteString(kBluetooth, "DevlockAddress", DevlockAddress);
        ini.WriteBool(kBluetooth, "AutoScan", AutoScan);
        ini.WriteInteger(kBluetooth, "AutoScanSec", AutoScanSec);
        ini.WriteString(kBluetooth, "DevPINCode", DevPINCode);
        // ReceiveFiles is written only when it differs from its default of true or the key already
        // exists, so a file without the key stays without it. AutoAcceptPaired follows the same
        // rule with its default of false.
        if (!ReceiveFiles || ini.Get(kBluetooth, "ReceiveFiles")) ini.WriteBool(kBluetooth, "ReceiveFiles", ReceiveFiles);
        if (AutoAcceptPaired || ini.Get(kBluetooth, "AutoAcceptPaired")) {
            ini.WriteBool(kBluetooth, "AutoAcceptPaired", AutoAcceptPaired);
        }
        ini.WriteString(kDownload, "DefaultDownPath", DefaultDownPath);
        ini.WriteString(kDownload, "DownloadPaths", DownloadPaths);
        ini.WriteBool(kDownload, "DefaultDownFlag", DefaultDownFlag);
        ini.WriteBool(kDownload, "DefaultTextType", DefaultTextType);
        ini.WriteBool(kSystemSet, "AutoStart", AutoStart);
        ini.WriteInteger(kSystemSet, "SkinType", SkinType);
        // The folder chain is created before Save so that a first save into a missing ParaFile
        // folder can succeed.
        std::string folder = platform::ExtractFilePath(path);
        if (!folder.empty()) platform::ForceFolders(folder);
        ini.Save(path);
        return true;
    } catch (const platform::SystemError& e) {
        // errorCode may be null; a SystemError reports its code, and any other exception reports
        // 0.
        if (errorCode) *errorCode = e.Code();
        return false;
    } catch (const std::exception&) {
        if (errorCode) *errorCode = 0;
        return false;
    }
}

// Each "|" ends a folder, and text after the last "|" is dropped: "a|b|c" gives {"a","b"}, and
// "a||" gives {"a",""}.
std::vector<std::string> SplitDownloadPaths(std::string_view text) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    for (std::size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|', start)) {
        folders.emplace_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return folders;
}

// Each folder is followed by "|", so splitting the result gives the list back as long as no folder
// contains "|"; an empty list gives "".
std::string JoinDownloadPaths(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& f : folders) {
        text += f;
        text += '|';
    }
    return text;
}

}  // namespace tavrin::model
