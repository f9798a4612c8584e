/*
 * Runs one send run on its own thread. Execute disables the buttons and, for several phones, has
 * Prepare work out names and planned bytes; it then calls RunPhone once inline or once per phone
 * on separate threads. Each RunPhone takes a session slot from a mutex-and-condition-variable
 * counter, connects its client and calls SendLine repeatedly; SendLine makes and applies its
 * decisions through the ledger under the worker lock and pushes outside it. Client progress
 * callbacks feed either a per-file percentage or whole-run and per-row percentages. When every
 * phone is done, Execute settles what the ledger still holds, restores the panel and ends the
 * transfer gate inside the lock.
 */
#include "app/phone/BTSend.h"

#include "app/model/FileInfo.h"
#include "app/model/PhoneList.h"
#include "platform/Paths.h"

#include <algorithm>
#include <exception>
#include <filesystem>

namespace tavrin::phone {

namespace {

using model::ListKind;

// Hint texts; in a run to several phones each one follows the phone's prefix.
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

// A device line holds one leading character, then the address text of this length, then the name
// (see Prepare).
constexpr std::size_t kAddressLength = 19;

// Keeps the first of each address that PhoneListHas finds already kept, in the original order: {A,
// B, A} gives {A, B}.
std::vector<std::string> Unique(std::vector<std::string> addresses) {
    std::vector<std::string> out;
    for (std::string& address : addresses) {
        if (!model::PhoneListHas(out, address)) out.push_back(std::move(address));
    }
    return out;
}

// A size that cannot be read counts as 0, so a file that has gone adds nothing to the plan.
std::int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Integer percent, capped at 100; a whole of zero or less gives 0. For example, 150 of 400 gives
// 37, and 500 of 400 gives 100.
int Percent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(100, part * 100 / whole));
}

}  // namespace

// A single address becomes a list of one, so several_ is false.
TBTSend::TBTSend(TBTDevice& device, std::string address, TSendOptions options)
    : TBTSend(device, std::vector<std::string>{std::move(address)}, options) {}

TBTSend::TBTSend(TBTDevice& device, std::vector<std::string> addresses, TSendOptions options)
    : device_(device), ledger_(Unique(std::move(addresses))) {
    // Counted after Unique, so an address repeated in the list still gives a run to one phone.
    several_ = ledger_.Phones() > 1;
    // Zero keeps kSessionsPerRadio.
    if (options.sessionsPerRadio != 0) sessionsPerRadio_ = options.sessionsPerRadio;
    for (std::size_t p = 0; p < ledger_.Phones(); ++p) {
        auto phone = std::make_unique<Phone>();
        phone->address = ledger_.Address(p);
        obex::TBFClientContext context;
        context.API = &device_.API();
        // Pairs a BlueZ device before its obexd session (the other stacks ask
        // through their own PIN callbacks).
        context.Authenticator = device_.OpenAuthenticator();
        // The authenticator is whatever the device holds when the run is made; it is null when the
        // scan worker never opened one.
        phone->client = std::make_unique<obex::TBFObjectPushClient>(context);
        if (options.readTimeOutMs != 0) phone->client->SetReadTimeOut(options.readTimeOutMs);
        if (options.connectTimeOutMs != 0) phone->client->SetConnectTimeOut(options.connectTimeOutMs);
        // The callback finds its Phone by index; phones_ is complete before the thread starts and
        // is not resized until the destructor, so p stays valid.
        phone->client->OnProgress = [this, p](obex::TBFOBEXClient&, const std::string&, std::int32_t,
                                              std::int32_t, std::int64_t position, std::int64_t size,
                                              bool& abort) { Progress(p, position, size, abort); };
        phones_.push_back(std::move(phone));
    }
    // Started last, because Execute and Progress read phones_ and several_.
    thread_ = std::thread([this] { Execute(); });
}

// RequestStop comes first: it wakes phones waiting in TakeSession and makes Progress abort pushes,
// so the join can return.
TBTSend::~TBTSend() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
    // The clients go on this thread, which owns their windows.
    phones_.clear();
}

// stop_ is set under sessionMutex_, so a waiter in TakeSession cannot check the predicate, miss
// this notify and then sleep.
void TBTSend::RequestStop() {
    {
        std::lock_guard guard(sessionMutex_);
        stop_ = true;
    }
    sessionFree_.notify_all();
}

// Runs on the thread pushing to phone p, from inside the client.
void TBTSend::Progress(std::size_t p, std::int64_t position, std::int64_t size, bool& abort) {
    Phone& phone = *phones_[p];
    // Only a closing program aborts; the user's run never does. The client
    // honours an abort before a data packet (not after the last one) and
    // then ends the push without an error: that object never reached the
    // phone, so its entry must not count as sent.
    if (stop_) {
        abort = true;
        // When position equals size the last packet has already gone, so the push still counts as
        // sent.
        if (position < size) phone.abortedPush = true;
    }
    platform::LockGuard lock(device_.WorkerLock());
    device_.Panel().SetHint(phone.prefix + kSending);
    if (!several_) {
        // One phone: the bar shows the current file; a position of 3000 of 8000 bytes shows 37.
        device_.Panel().SetProgress(size > 0 ? static_cast<int>(position * 100 / size) : 0);
        return;
    }
    // Stored under the worker lock, so ShowRunProgress sums values that belong together.
    phone.position = position;
    ShowRunProgress(phone);
}

// The caller holds the worker lock. The bar shows every phone's finished bytes plus its push in
// progress, over all planned bytes. The row is only updated when its percentage changes.
void TBTSend::ShowRunProgress(Phone& phone) {
    std::int64_t planned = 0;
    std::int64_t done = 0;
    for (const auto& each : phones_) {
        planned += each->planned;
        done += each->done + each->position;
    }
    device_.Panel().SetProgress(Percent(done, planned));
    const int row = Percent(phone.done + phone.position, phone.planned);
    if (row != phone.rowPercent) {
        phone.rowPercent = row;
        device_.Panel().SetDeviceProgress(phone.address, row);
    }
}

// Counts the file's bytes whatever its outcome (sent, timed out or failed) and clears the
// in-flight position; the bytes are 0 in a run to one phone.
void TBTSend::FileDone(Phone& phone, std::int64_t bytes) {
    if (!several_) return;
    phone.done += bytes;
    phone.position = 0;
    ShowRunProgress(phone);
}

// Called by Execute under the worker lock.
void TBTSend::Prepare() {
    // Names for the hints and the bytes each phone is to take (for the
    // whole-run progress bar), from the lists as they are now.
    model::TFileLists& lists = device_.Lists();
    const std::vector<std::string> devices = lists.DeviceLines();
    for (const auto& phone : phones_) {
        std::string name = phone->address;
        for (const std::string& line : devices) {
            // The line must be longer than its prefix and address, so the name is never empty: a
            // leading character, the address and "Kim" give the prefix "Kim: ".
            if (line.size() > 1 + kAddressLength &&
                model::PhoneListHas({line.substr(1, kAddressLength)}, phone->address)) {
                name = line.substr(1 + kAddressLength);
                break;
            }
        }
        phone->prefix = name + ": ";
    }
    for (const std::string& line : lists.Snapshot(ListKind::Current)) {
        model::TFileInfo entry;
        try {
            model::DecodeEntry(line, entry);
        } catch (const std::exception&) {
            // Planning stops at the first undecodable line, where RunPhone's walk also ends.
            break;  // the phones stop there
        }
        if (!model::IsSendable(entry.State) || !platform::FileExists(entry.FilePath)) continue;
        const std::vector<std::string> lacking = model::LackingPhones(entry);
        // When the entry's lacking list names any phone of this run, only the named phones plan
        // its bytes; otherwise every phone does. For example, with lacking {B} and phones {A, B},
        // only B plans it.
        bool named = false;
        for (const auto& phone : phones_) named = named || model::PhoneListHas(lacking, phone->address);
        const std::int64_t size = SizeOf(entry.FilePath);
        for (const auto& phone : phones_) {
            if (!named || model::PhoneListHas(lacking, phone->address)) phone->planned += size;
        }
    }
}

void TBTSend::Execute() {
    IBluetoothPanel& panel = device_.Panel();
    {
        platform::LockGuard lock(device_.WorkerLock());
        panel.SetButtonsEnabled(false);
        if (several_) {
            Prepare();
            panel.SetProgress(0);
            panel.ShowProgress(true);
        }
    }
    // One phone: the push runs on this thread.
    if (!several_) {
        RunPhone(0);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(phones_.size());
        // Every phone gets its own thread; they queue in TakeSession for sessions.
        for (std::size_t p = 0; p < phones_.size(); ++p) threads.emplace_back([this, p] { RunPhone(p); });
        for (std::thread& thread : threads) thread.join();
    }
    {
        platform::LockGuard lock(device_.WorkerLock());
        // Entries that some chosen phones never reached (a stop): settled
        // as not sent to those.
        for (const TSendLedger::Unsettled& rest : ledger_.SettleRest()) {
            ApplySettle(rest.settle, device_.Lists().IndexOf(ListKind::Current, rest.line), rest.entry);
            if (rest.settle == TSendLedger::Settle::ToHistory) device_.Lists().RebuildCurrentView();
        }
        if (!panel.HistoryViewShowing()) device_.Lists().RebuildHistoryView();
        panel.ShowScanPicture(false);
        if (several_) {
            panel.ShowProgress(false);
            for (const auto& phone : phones_) panel.SetDeviceProgress(phone->address, -1);
        }
        panel.SetButtonsEnabled(true);
        // Inside the lock, after the buttons came back (see BTRun).
        device_.Gate().End(TransferKind::BluetoothSend);
    }
    panel.SendRunEnded();
    // Set last, so Finished reports true only after the gate is released and the panel has been
    // told.
    finished_ = true;
}

// Returns false on stop; the phone then neither connects nor walks the list, but RunPhone still
// reports it Done. mostSessions_ keeps the peak count.
bool TBTSend::TakeSession() {
    std::unique_lock guard(sessionMutex_);
    sessionFree_.wait(guard, [this] { return stop_ || sessionsOpen_ < sessionsPerRadio_; });
    if (stop_) return false;
    ++sessionsOpen_;
    if (sessionsOpen_ > mostSessions_) mostSessions_ = sessionsOpen_;
    return true;
}

void TBTSend::GiveSession() {
    {
        std::lock_guard guard(sessionMutex_);
        --sessionsOpen_;
    }
    sessionFree_.notify_all();
}

// The slot is held from connect until Close, so no more than sessionsPerRadio_ sessions are ever
// open.
void TBTSend::RunPhone(std::size_t p) {
    Phone& phone = *phones_[p];
    if (TakeSession()) {
        // A failed connect only sets a hint: the walk still runs, and SendLine settles each wanted
        // line as timed out.
        Connect(phone);
        bool stop = false;
        // stop_ is checked between lines; a push in progress is aborted through Progress.
        while (!stop && !stop_) {
            try {
                SendLine(p, stop);
            } catch (const std::exception&) {
                // A line that cannot be decoded ends the walk; the entries
                // handled so far keep their results.
                break;
            }
        }
        try {
            phone.client->Close();
        } catch (const std::exception&) {
        }
        GiveSession();
    }
    platform::LockGuard lock(device_.WorkerLock());
    // Under the worker lock because the ledger is guarded by it.
    ledger_.Done(p);
}

// Any error from addressing, choosing the radio or opening ends in the failure hint, with the
// client left inactive.
void TBTSend::Connect(Phone& phone) {
    IBluetoothPanel& panel = device_.Panel();
    const std::string& prefix = several_ ? phone.prefix : std::string();
    try {
        phone.client->BluetoothTransport().SetAddress(phone.address);
        const bluetooth::TBFBluetoothRadio radio = device_.ScanRadio();
        phone.client->BluetoothTransport().SetRadio(&radio);
        {
            platform::LockGuard lock(device_.WorkerLock());
            panel.ShowScanPicture(true);
            panel.SetHint(prefix + kConnecting);
        }
        phone.client->Open();
        platform::LockGuard lock(device_.WorkerLock());
        panel.SetHint(prefix + kConnected);
    } catch (const std::exception&) {
        platform::LockGuard lock(device_.WorkerLock());
        panel.SetHint(prefix + kConnectFailed);
    }
}

// An index below 0 means the line has left the current list: ToHistory still appends the entry,
// while Failed writes nothing.
void TBTSend::ApplySettle(TSendLedger::Settle settle, long index, const model::TFileInfo& entry) {
    model::TFileLists& lists = device_.Lists();
    if (settle == TSendLedger::Settle::ToHistory) {
        if (index >= 0) {
            lists.RemoveLineAt(ListKind::Current, static_cast<std::size_t>(index));
            ledger_.LineRemoved(static_cast<std::size_t>(index));
        }
        lists.AppendToHistory(model::EncodeEntry(entry));
    } else if (settle == TSendLedger::Settle::Failed && index >= 0) {
        lists.SetLineAt(ListKind::Current, static_cast<std::size_t>(index), model::EncodeEntry(entry));
        lists.UpdateCurrentRow(static_cast<std::size_t>(index), "");
    }
}

// Works in three steps: decide under the lock, push outside it, then settle under the lock again.
void TBTSend::SendLine(std::size_t p, bool& stop) {
    Phone& phone = *phones_[p];
    const std::string& prefix = several_ ? phone.prefix : std::string();
    model::TFileLists& lists = device_.Lists();
    IBluetoothPanel& panel = device_.Panel();
    std::string line;
    model::TFileInfo entry;
    std::int64_t bytes = 0;
    {
        platform::LockGuard lock(device_.WorkerLock());
        const std::size_t i = ledger_.Cursor(p);
        // The cursor is past the end of the list, so this phone is done.
        if (!lists.LineAt(ListKind::Current, i, line)) {
            stop = true;
            return;
        }
        const long index = lists.IndexOf(ListKind::Current, line);
        model::DecodeEntry(line, entry);  // raises for a damaged line
        // Entries that cannot be sent, or that the ledger does not want for this phone, are
        // skipped.
        if (!model::IsSendable(entry.State) || !ledger_.Wants(p, line, entry, i)) {
            ledger_.SetCursor(p, i + 1);
            return;
        }
        if (!platform::FileExists(entry.FilePath)) {
            lists.RemoveLineAt(ListKind::Current, static_cast<std::size_t>(index));
            ledger_.LineRemoved(static_cast<std::size_t>(index));
            entry.State = model::stMissing;
            lists.AppendToHistory(model::EncodeEntry(entry));
            lists.RebuildCurrentView();
            if (panel.HistoryViewShowing()) lists.RebuildHistoryView();
            ledger_.SetCursor(p, i);  // the next line moved into position i
            return;
        }
        // Bytes are only measured with several phones; FileDone ignores them otherwise.
        bytes = several_ ? SizeOf(entry.FilePath) : 0;
        // No link: the entry is reported as not sent without a push, shown as timed out and
        // counted as a timeout.
        if (!phone.client->Active()) {
            const std::string title = entry.Title;
            ApplySettle(ledger_.Report(p, line, false, entry), index, entry);
            panel.SetHint(prefix + title + kTimedOut);
            ++device_.Counters().timeout;
            FileDone(phone, bytes);
            ledger_.SetCursor(p, i + 1);
            return;
        }
        panel.SetHint(prefix + kWatchPhone);
        if (!several_) {
            panel.SetProgress(0);
            panel.ShowProgress(true);
        }
    }

    // The push runs outside the lock so other phones and the GUI are not held up; an aborted push
    // counts as not sent.
    bool sent = false;
    phone.abortedPush = false;
    try {
        phone.client->PutFile(entry.FilePath);
        sent = !phone.abortedPush;
    } catch (const std::exception&) {
    }

    platform::LockGuard lock(device_.WorkerLock());
    // Found again by its text: the list may have changed during the push.
    const long index = lists.IndexOf(ListKind::Current, line);
    const std::string title = entry.Title;
    // The ledger combines this phone's result with the other phones' to choose the settle.
    const TSendLedger::Settle settle = ledger_.Report(p, line, sent, entry);
    ApplySettle(settle, index, entry);
    if (settle == TSendLedger::Settle::ToHistory) lists.RebuildCurrentView();
    // A line the user took away: its successor is at the cursor (moved up
    // by whatever left the list meanwhile).
    std::size_t next = ledger_.Cursor(p);
    if (sent) {
        panel.SetHint(prefix + title + kSent);
        ++device_.Counters().success;
        if (settle == TSendLedger::Settle::ToHistory && panel.HistoryViewShowing()) lists.RebuildHistoryView();
        // A line that left: the next one moved into its position.
        if (index >= 0) next = static_cast<std::size_t>(index) + (settle == TSendLedger::Settle::ToHistory ? 0 : 1);
    } else {
        panel.SetHint(prefix + title + kFailed);
        ++device_.Counters().failure;
        // A line still at index 5 gives next 6; one that moved to the history gives next 5. A line
        // already gone gives the cursor plus one.
        if (index >= 0) next = static_cast<std::size_t>(index) + (settle == TSendLedger::Settle::ToHistory ? 0 : 1);
        else next += 1;
    }
    FileDone(phone, bytes);
    if (!several_) panel.ShowProgress(false);
    // Set on every path through the settle step, so the next call starts at the line that follows.
    ledger_.SetCursor(p, next);
}

}  // namespace tavrin::phone
