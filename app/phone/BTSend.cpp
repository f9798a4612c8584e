#include "app/phone/BTSend.h"

#include "app/model/FileInfo.h"
#include "platform/Paths.h"

#include <exception>

namespace tavrin::phone {

namespace {

using model::ListKind;

constexpr const char* kConnecting = "蓝牙发送 设备连接中";
constexpr const char* kConnected = "蓝牙发送 设备已连接";
constexpr const char* kConnectFailed = "蓝牙发送 设备连接失败";
constexpr const char* kWatchPhone = "蓝牙发送 请查看手机上的接收提示";
constexpr const char* kSending = "文件发送中...";
// After the title: none before "发送超时", one space before "成功", two
// before "发送失败".
constexpr const char* kTimedOut = "发送超时";
constexpr const char* kSent = " 成功,请手机安装";
constexpr const char* kFailed = "  发送失败";

}  // namespace

TBTSend::TBTSend(TBTDevice& device, std::string address, TSendOptions options)
    : device_(device), address_(std::move(address)) {
    obex::TBFClientContext context;
    context.API = &device_.API();
    // Pairs a BlueZ device before its obexd session (the other stacks ask
    // through their own PIN callbacks).
    context.Authenticator = device_.OpenAuthenticator();
    client_ = std::make_unique<obex::TBFObjectPushClient>(context);
    if (options.readTimeOutMs != 0) client_->SetReadTimeOut(options.readTimeOutMs);
    if (options.connectTimeOutMs != 0) client_->SetConnectTimeOut(options.connectTimeOutMs);
    client_->OnProgress = [this](obex::TBFOBEXClient&, const std::string&, std::int32_t, std::int32_t,
                                 std::int64_t position, std::int64_t size, bool& abort) {
        Progress(position, size, abort);
    };
    thread_ = std::thread([this] { Execute(); });
}

TBTSend::~TBTSend() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
    // The client goes on this thread, which owns its window.
    client_.reset();
}

void TBTSend::RequestStop() { stop_ = true; }

void TBTSend::Progress(std::int64_t position, std::int64_t size, bool& abort) {
    // Only a closing program aborts; the user's run never does. The client
    // honours an abort before a data packet (not after the last one) and
    // then ends the push without an error: that object never reached the
    // phone, so its entry must not count as sent.
    if (stop_) {
        abort = true;
        if (position < size) abortedPush_ = true;
    }
    const int percent = size > 0 ? static_cast<int>(position * 100 / size) : 0;
    platform::LockGuard lock(device_.WorkerLock());
    device_.Panel().SetHint(kSending);
    device_.Panel().SetProgress(percent);
}

void TBTSend::Execute() {
    IBluetoothPanel& panel = device_.Panel();
    {
        platform::LockGuard lock(device_.WorkerLock());
        panel.SetButtonsEnabled(false);
    }
    Connect();
    bool stop = false;
    for (std::size_t i = 0; !stop && !stop_;) {
        try {
            i = SendLine(i, stop);
        } catch (const std::exception&) {
            // A line that cannot be decoded ends the run; the entries
            // handled so far keep their results.
            break;
        }
    }
    try {
        client_->Close();
    } catch (const std::exception&) {
    }
    {
        platform::LockGuard lock(device_.WorkerLock());
        if (!panel.HistoryViewShowing()) device_.Lists().RebuildHistoryView();
        panel.ShowScanPicture(false);
        panel.SetButtonsEnabled(true);
        // Inside the lock, after the buttons came back (see BTRun).
        device_.Gate().End(TransferKind::BluetoothSend);
    }
    panel.SendRunEnded();
    finished_ = true;
}

void TBTSend::Connect() {
    IBluetoothPanel& panel = device_.Panel();
    try {
        client_->BluetoothTransport().SetAddress(address_);
        const bluetooth::TBFBluetoothRadio radio = device_.ScanRadio();
        client_->BluetoothTransport().SetRadio(&radio);
        {
            platform::LockGuard lock(device_.WorkerLock());
            panel.ShowScanPicture(true);
            panel.SetHint(kConnecting);
        }
        client_->Open();
        platform::LockGuard lock(device_.WorkerLock());
        panel.SetHint(kConnected);
    } catch (const std::exception&) {
        platform::LockGuard lock(device_.WorkerLock());
        panel.SetHint(kConnectFailed);
    }
}

std::size_t TBTSend::SendLine(std::size_t i, bool& stop) {
    model::TFileLists& lists = device_.Lists();
    IBluetoothPanel& panel = device_.Panel();
    std::string line;
    model::TFileInfo entry;
    {
        platform::LockGuard lock(device_.WorkerLock());
        if (!lists.LineAt(ListKind::Current, i, line)) {
            stop = true;
            return i;
        }
        const long index = lists.IndexOf(ListKind::Current, line);
        model::DecodeEntry(line, entry);  // raises for a damaged line
        if (!model::IsSendable(entry.State)) return i + 1;
        if (!platform::FileExists(entry.FilePath)) {
            lists.RemoveLineAt(ListKind::Current, static_cast<std::size_t>(index));
            entry.State = model::stMissing;
            lists.AppendToHistory(model::EncodeEntry(entry));
            lists.RebuildCurrentView();
            if (panel.HistoryViewShowing()) lists.RebuildHistoryView();
            return i;  // the next line moved into position i
        }
        if (!client_->Active()) {
            entry.State = model::stSendFailed;
            lists.SetLineAt(ListKind::Current, static_cast<std::size_t>(index), model::EncodeEntry(entry));
            lists.UpdateCurrentRow(static_cast<std::size_t>(index), "");
            panel.SetHint(entry.Title + kTimedOut);
            ++device_.Counters().timeout;
            return i + 1;
        }
        panel.SetHint(kWatchPhone);
        panel.SetProgress(0);
        panel.ShowProgress(true);
    }

    bool sent = false;
    abortedPush_ = false;
    try {
        client_->PutFile(entry.FilePath);
        sent = !abortedPush_;
    } catch (const std::exception&) {
    }

    platform::LockGuard lock(device_.WorkerLock());
    // Found again by its text: the list may have changed during the push.
    const long index = lists.IndexOf(ListKind::Current, line);
    std::size_t next = i;  // a line the user took away: its successor is at i
    if (sent) {
        if (index >= 0) lists.RemoveLineAt(ListKind::Current, static_cast<std::size_t>(index));
        entry.State = model::stSent;
        lists.AppendToHistory(model::EncodeEntry(entry));
        lists.RebuildCurrentView();
        panel.SetHint(entry.Title + kSent);
        ++device_.Counters().success;
        if (panel.HistoryViewShowing()) lists.RebuildHistoryView();
        // The next line moved into the position this one had.
        if (index >= 0) next = static_cast<std::size_t>(index);
    } else {
        entry.State = model::stSendFailed;
        if (index >= 0) {
            lists.SetLineAt(ListKind::Current, static_cast<std::size_t>(index), model::EncodeEntry(entry));
            lists.UpdateCurrentRow(static_cast<std::size_t>(index), "");
        }
        panel.SetHint(entry.Title + kFailed);
        ++device_.Counters().failure;
        next = (index >= 0 ? static_cast<std::size_t>(index) : i) + 1;
    }
    panel.ShowProgress(false);
    return next;
}

}  // namespace tavrin::phone
