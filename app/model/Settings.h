#pragma once
// The user settings: one in-memory set for the whole run, read from
// "Config.ini" in the ParaFile folder at start-up and written back at exit.
// Other parts read and change the values directly.
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::model {

// The scan worker's PIN when Config.ini names none ([Bluetooth] AuthPIN).
inline constexpr const char* kDefaultAuthPIN = "4826";
// The resource site when Config.ini names none ([Site] Address): the demo
// site that tools/run.sh serves on loopback.
inline constexpr const char* kDefaultSiteAddress = "http://127.0.0.1:8088/";

// What the load rules need from the main window.
class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;
    // The lock check box of the Bluetooth panel: checked = `locked`; when
    // locked its caption reads "解锁手机" and the lock label shows `address`.
    virtual void ShowDeviceLock(bool locked, const std::string& address) = 0;
    // Starts the periodic scan timer (Timer1) with this interval; false when
    // it cannot be started.
    virtual bool StartScanTimer(int intervalMs) = 0;
};

// The member initialisers are the values of a first run, when Config.ini
// does not exist at all; ReadSettings uses the "key missing" values, which
// differ only for DefaultDownFlag (true without a file, false for a missing
// key).
inline constexpr int kDefaultMaxReceiveMiB = 2048;

struct TSettings {
    // [General]
    bool AutoUpdate = false;          // stored and written back only
    // [Bluetooth]
    bool Devlock = false;             // a phone is locked as the send target
    // The locked phones' keys (normally their addresses), joined by commas
    // when several are locked; an old single address is one phone
    // (app/model/PhoneList.h).
    std::string DevlockAddress;
    bool AutoScan = false;            // scan periodically
    int AutoScanSec = 0;              // the scan interval in MINUTES
    std::string DevPINCode;           // stored and written back only
    // The PIN the scan worker answers every pairing request of a stack with.
    // Read only: a user who wants another PIN puts the key into the file
    // (the writer keeps lines it does not own), and the program never
    // writes a PIN anywhere itself.
    std::string AuthPIN{kDefaultAuthPIN};
    // Receiving files pushed from a phone ("接收手机发来的文件") and taking
    // objects from paired phones without asking ("已配对手机的文件自动接收").
    // Written only when they differ from these defaults or the file already
    // has the key, so a file that never had them stays as it was.
    bool ReceiveFiles = true;
    bool AutoAcceptPaired = false;
    // The largest object a phone may push, in MiB (1..1048576). Read only,
    // like AuthPIN.
    int MaxReceiveMiB = kDefaultMaxReceiveMiB;
    // [Site] The resource site the browser tabs, the page commands and the
    // remote configuration address ("http://host[:port]/"). Read only, like
    // AuthPIN: a user or a packager who serves another site puts the key
    // into the file; only http:// and https:// addresses are taken.
    std::string SiteAddress{kDefaultSiteAddress};
    // [Site] UsageReport: the usage report sent to the site at exit (the
    // counts of files sent, the minutes of use, the radio's address). Read
    // only; a user who does not want it puts "UsageReport=0" into the file.
    bool UsageReport = true;
    // [Download]
    std::string DefaultDownPath;      // empty: program folder + "downloads/"
    std::string DownloadPaths;        // "folder|folder|": each followed by "|"
    bool DefaultDownFlag = true;      // download directly, skip the dialog
    bool DefaultTextType = false;     // text notes as plain text, not vNote
    // [SystemSet], written but never read
    bool AutoStart = true;            // true in every run until the options dialog changes it
    int SkinType = 0;

    // Never stored anywhere: they live for one run only.
    bool ProxyOn = false;
    std::string ProxyServer;
    int ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPassword;

    // Reads every stored key in table order (General, Bluetooth, Download);
    // a missing key or a value that is not a number gives the key-missing
    // value; for a section or key that occurs twice the first one counts.
    // Returns false when the file cannot be read: then nothing is read and
    // every value keeps what it held.
    bool ReadSettings(const std::string& path);

    // The rules that follow a read (also a failed one):
    //  1. host.ShowDeviceLock(Devlock, DevlockAddress);
    //  2. an empty DefaultDownPath becomes programFolder + "downloads/";
    //  3. with AutoScan on, AutoScanSec below 5 becomes 5 and the scan timer
    //     starts with AutoScanSec * 60000 ms; when that fails (the host says
    //     no, or the product does not fit an int) AutoScan becomes false and
    //     AutoScanSec 30.
    void ApplyLoadRules(ISettingsHost& host, const std::string& programFolder);

    // Writes every key in the order General, Bluetooth, Download, SystemSet
    // into the file, keeping every other line of an existing file, and
    // replaces it atomically (the folder is created when missing). Booleans
    // are "1"/"0". A CR or LF inside a text value is written as a space (by
    // IniFile), so a value can never add lines of its own. The file has mode
    // 0600 (platform::WriteFileAtomic); a folder in a value that is not UTF-8
    // reads back byte for byte (platform/Text.h). Returns false when the file
    // could not be written, with the errno in `errorCode` when given; the
    // previous file then stays as it was.
    bool WriteSettings(const std::string& path, int* errorCode = nullptr) const;
};

// DownloadPaths: every piece that ends with "|" is a folder, in order (a
// piece after the last "|" is dropped; an empty piece is an empty folder).
std::vector<std::string> SplitDownloadPaths(std::string_view text);
// Each folder followed by "|".
std::string JoinDownloadPaths(const std::vector<std::string>& folders);

}  // namespace tavrin::model
