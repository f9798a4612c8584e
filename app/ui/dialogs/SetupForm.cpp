// The options dialog.
#include "app/ui/dialogs/SetupForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <climits>

#include "app/model/AutoStart.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/shell/GuiText.h"

namespace tavrin::ui {
namespace {

// One entry per list row and per stacked page, in the same order: row i shows page i + 1, and
// ShowPage looks the caption up by that index.
struct PageDef {
    const char* item;   // text in the list on the left
    const char* title;  // btn_infoCaption while the page shows
};
// List text and caption differ only for the fifth page.
constexpr PageDef kPages[] = {
    {"常规设置", "常规设置"}, {"蓝牙设置", "蓝牙设置"}, {"下载设置", "下载设置"},
    {"系统设置", "系统设置"}, {"浏览器设置", "网页设置"},
};

// Minutes to milliseconds. The largest interval the int timer can take is INT_MAX / 60000 = 35791
// minutes.
constexpr int kMinutesToMs = 60000;
// The interval an unusable one is replaced with.
constexpr int kDefaultScanMinutes = 30;

QString FromModel(const std::string& text) { return QString::fromStdString(text); }

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Only hooks left empty get a default, and any the caller set are kept. The default startScanTimer
// reports failure, so with it a checked automatic scan is always switched off on OK.
void FillDefaults(TsetupForm::Hooks& hooks, QWidget* owner) {
    if (!hooks.startScanTimer) hooks.startScanTimer = [](int) { return false; };
    if (!hooks.setAutoStart) hooks.setAutoStart = [](bool on) { model::SetAutoStart(on); };
    if (!hooks.radioInfoText) hooks.radioInfoText = [] { return QString(); };
    if (!hooks.receiveSettingsChanged) hooks.receiveSettingsChanged = [] {};
    if (!hooks.message) {
        hooks.message = [owner](const QString& text) {
            ShowInformation(owner, HintCaption(), text);
        };
    }
    if (!hooks.chooseFolder) {
        // getExistingDirectory returns an empty string on cancel, which the browse handler
        // ignores.
        hooks.chooseFolder = [owner](const QString& prompt, const QString& start) {
            return QFileDialog::getExistingDirectory(owner, prompt, start);
        };
    }
}

}  // namespace

// settings is held by reference and written on OK, so it must outlive the dialog.
TsetupForm::TsetupForm(model::TSettings& settings, std::string programFolder, Hooks hooks, QWidget* parent)
    : QDialog(parent), settings_(settings), programFolder_(std::move(programFolder)), hooks_(std::move(hooks)) {
    // Hooks are completed before any page is built or shown, so every later call finds a callable.
    FillDefaults(hooks_, this);
    setObjectName(QStringLiteral("setupForm"));
    setWindowTitle(QStringLiteral("配置"));
    setModal(false);
    resize(520, 340);

    RzListView1_ = Named(new QListWidget(this), "RzListView1");
    RzListView1_->setFixedWidth(120);
    RzListView1_->setAccessibleName("选项");
    for (const PageDef& page : kPages) RzListView1_->addItem(QString::fromUtf8(page.item));
    connect(RzListView1_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowPage(RzListView1_->row(item) + 1); });

    btn_infoCaption_ = Named(new QLabel(this), "btn_infoCaption");
    btn_infoCaption_->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px;"));
    pages_ = Named(new QStackedWidget(this), "pages");
    pages_->addWidget(MakeGeneralPage());
    pages_->addWidget(MakeBluetoothPage());
    pages_->addWidget(MakeDownloadPage());
    pages_->addWidget(MakeSystemPage());
    pages_->addWidget(MakeBrowserPage());

    auto* ok = Named(new QPushButton(QStringLiteral("确定"), this), "btn_ok");
    // OK is the default button, so Enter in an edit box takes the current page.
    ok->setDefault(true);  // Enter
    connect(ok, &QPushButton::clicked, this, &TsetupForm::Ok);
    auto* cancel = Named(new QPushButton(QStringLiteral("取消"), this), "btn_close");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);  // as Escape

    auto* right = new QVBoxLayout;
    right->addWidget(btn_infoCaption_);
    right->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addWidget(RzListView1_);
    top->addLayout(right, 1);

    // Filled once, from the settings as they were read.
    edt_defaultPath_->setText(FromModel(settings_.DefaultDownPath));
    ShowScanSettings();
    cb_autoStart_->setChecked(settings_.AutoStart);
    // Starting on page 1 sets the caption and the list row. Page 3's check boxes are filled only
    // when ShowPage reaches that page.
    ShowPage(1);
}

QWidget* TsetupForm::MakeGeneralPage() {
    auto* page = Named(new QWidget, "ts_setup1");
    auto* group = Named(new QGroupBox(QStringLiteral("软件信息"), page), "grp_info");
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(new QLabel(QStringLiteral("Tavrin手机平台")));
    layout->addWidget(new QLabel(QStringLiteral("下载铃声、图片、游戏、主题和电子书，\n通过蓝牙或数据线发送到手机。")));
    // TAVRIN_VERSION must expand to a string literal, since QStringLiteral needs one at compile
    // time.
    layout->addWidget(Named(new QLabel(QStringLiteral("版本号  ") + QStringLiteral(TAVRIN_VERSION)), "lbl_version"));
    layout->addStretch(1);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(group);
    pageLayout->addStretch(1);
    return page;
}

QWidget* TsetupForm::MakeBluetoothPage() {
    auto* page = Named(new QWidget, "ts_setup2");
    auto* group = new QGroupBox(QStringLiteral("自动蓝牙扫描"), page);
    cb_autoscan_ = Named(new QCheckBox(QStringLiteral("自动间隔扫描周围蓝牙设备")), "cb_autoscan");
    edt_scanSec_ = Named(new QLineEdit, "edt_scanSec");
    edt_scanSec_->setMaximumWidth(80);
    auto* grid = new QGridLayout(group);
    grid->addWidget(cb_autoscan_, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("间隔时间(分):")), 1, 0);
    grid->addWidget(edt_scanSec_, 1, 1);
    grid->setColumnStretch(2, 1);
    mmo_btInfo_ = Named(new QPlainTextEdit, "mmo_btInfo");
    mmo_btInfo_->setReadOnly(true);
    // Files pushed from a phone: whether they are taken at all, and whether
    // a paired phone's are taken without the question.
    auto* receive = Named(new QGroupBox(QStringLiteral("接收文件"), page), "grp_receive");
    cb_receive_ = Named(new QCheckBox(QStringLiteral("接收手机发来的文件")), "cb_receive");
    cb_autoAcceptPaired_ = Named(new QCheckBox(QStringLiteral("已配对手机的文件自动接收")), "cb_autoAcceptPaired");
    // The receive boxes are set once, at build time, unlike page 3's boxes.
    cb_receive_->setChecked(settings_.ReceiveFiles);
    cb_autoAcceptPaired_->setChecked(settings_.AutoAcceptPaired);
    auto* receiveLayout = new QVBoxLayout(receive);
    receiveLayout->addWidget(cb_receive_);
    receiveLayout->addWidget(cb_autoAcceptPaired_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addWidget(receive);
    layout->addWidget(new QLabel(QStringLiteral("蓝牙设备信息:")));
    layout->addWidget(mmo_btInfo_, 1);
    return page;
}

QWidget* TsetupForm::MakeDownloadPage() {
    auto* page = Named(new QWidget, "ts_setup3");
    auto* popup = new QGroupBox(QStringLiteral("弹出窗口设置"), page);
    cb_setupDefaultdown_ = Named(new QCheckBox(QStringLiteral("跳过新建窗口，直接下载到列表")), "cb_setupDefaultdown");
    (new QVBoxLayout(popup))->addWidget(cb_setupDefaultdown_);

    // Kept out of sight, but still read and written by the dialog.
    auto* textType = Named(new QGroupBox(QStringLiteral("文本下载格式"), page), "grp_textType");
    cb_downTextType_ = Named(new QCheckBox(QStringLiteral("默认文本下载格式为Text格式，否则为vnt格式")), "cb_downTextType");
    (new QVBoxLayout(textType))->addWidget(cb_downTextType_);
    textType->hide();

    auto* path = new QGroupBox(QStringLiteral("保存文件路径设置"), page);
    edt_defaultPath_ = Named(new QLineEdit, "edt_defaultPath");
    auto* browse = Named(new QPushButton(QStringLiteral("浏览")), "btn_browse");
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this] {
        // The search starts at the folder now in the edit; a cancelled choice leaves the edit as
        // it was.
        const QString chosen = hooks_.chooseFolder(QStringLiteral("选择路径："), edt_defaultPath_->text());
        if (!chosen.isEmpty()) edt_defaultPath_->setText(chosen);
    });
    auto* grid = new QGridLayout(path);
    grid->addWidget(new QLabel(QStringLiteral("默认下载文件保存路径")), 0, 0, 1, 2);
    grid->addWidget(edt_defaultPath_, 1, 0);
    grid->addWidget(browse, 1, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(popup);
    layout->addWidget(textType);
    layout->addWidget(path);
    layout->addStretch(1);
    return page;
}

QWidget* TsetupForm::MakeSystemPage() {
    auto* page = Named(new QWidget, "ts_setup4");
    auto* group = new QGroupBox(QStringLiteral("启动设置"), page);
    cb_autoStart_ = Named(new QCheckBox(QStringLiteral("随windows系统启动")), "cb_autoStart");
    (new QVBoxLayout(group))->addWidget(cb_autoStart_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget* TsetupForm::MakeBrowserPage() {
    auto* page = Named(new QWidget, "ts_setup5");
    auto* group = new QGroupBox(QStringLiteral("代理服务器"), page);
    Chb_server_ = Named(new QCheckBox(QStringLiteral("设置代理服务器")), "Chb_server");
    Edit_server_ = Named(new QLineEdit, "Edit_server");
    Edit_serverport_ = Named(new QLineEdit, "Edit_serverport");
    Edit_serveruser_ = Named(new QLineEdit, "Edit_serveruser");
    Edit_serverpassword_ = Named(new QLineEdit, "Edit_serverpassword");
    Edit_serverpassword_->setEchoMode(QLineEdit::Password);
    // Echoed as "*", as the system's own password fields do, not as the
    // style's dot.
    Edit_serverpassword_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(Chb_server_, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("服务器：")), 1, 0);
    grid->addWidget(Edit_server_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("端口号：")), 1, 2);
    grid->addWidget(Edit_serverport_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("用户名：")), 2, 0);
    grid->addWidget(Edit_serveruser_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码：")), 2, 2);
    grid->addWidget(Edit_serverpassword_, 2, 3);

    // Out of sight: clearing the stored browsing addresses.
    auto* history = Named(new QGroupBox(QStringLiteral("清空浏览记录"), page), "grp_clearHistory");
    auto* clear = Named(new QPushButton(QStringLiteral("清空")), "btn_clearHistory");
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, &TsetupForm::ClearBrowsingHistory);
    (new QVBoxLayout(history))->addWidget(clear);
    history->hide();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addWidget(history);
    layout->addStretch(1);
    return page;
}

void TsetupForm::ShowPage(int page) {
    // Numbers outside 1..count are ignored, and the page, list row and caption stay as they were.
    if (page < 1 || page > pages_->count()) return;
    pages_->setCurrentIndex(page - 1);
    RzListView1_->setCurrentRow(page - 1);
    btn_infoCaption_->setText(QString::fromUtf8(kPages[page - 1].title));
    // The Bluetooth text is fetched afresh each time page 2 is shown.
    if (page == 2) mmo_btInfo_->setPlainText(hooks_.radioInfoText());
    // Page 3's boxes are reloaded from the settings each time it is shown, so ticks not taken with
    // OK are dropped when the page is revisited.
    if (page == 3) {
        cb_setupDefaultdown_->setChecked(settings_.DefaultDownFlag);
        cb_downTextType_->setChecked(settings_.DefaultTextType);
    }
}

int TsetupForm::CurrentPage() const { return pages_->currentIndex() + 1; }

// Only the page now showing is taken into the settings, and edits left on other pages are not
// written by this press. A page that refuses its input keeps the dialog open.
void TsetupForm::Ok() {
    bool close = true;
    switch (CurrentPage()) {
    case 2: close = TakeBluetoothPage(); break;
    case 3: close = TakeDownloadPage(); break;
    case 4: close = TakeSystemPage(); break;
    case 5: close = TakeBrowserPage(); break;
    default: break;  // page 1 has nothing to take
    }
    if (close) accept();
}

bool TsetupForm::TakeBluetoothPage() {
    settings_.AutoScan = cb_autoscan_->isChecked();
    bool number = false;
    // Base 10, whole text: "45" gives 45, while "abc", "" or "4.5" set number to false, and the
    // interval becomes 30 with a notice.
    const int minutes = edt_scanSec_->text().toInt(&number, 10);
    settings_.AutoScanSec = number ? minutes : kDefaultScanMinutes;
    QString refused;
    if (!number) refused = QStringLiteral("间隔时间不是有效的数字，已改为%1分钟。").arg(kDefaultScanMinutes);
    if (settings_.AutoScan) {
        // An interval of no time, a negative one or one beyond the timer's
        // range cannot run: like the rule applied when the settings are
        // read, the automatic scan is then switched off with 30 minutes.
        const long long ms = static_cast<long long>(settings_.AutoScanSec) * kMinutesToMs;
        // For example, 30 minutes is 1,800,000 ms and runs. Zero or a negative gives ms <= 0.
        // 35792 minutes is 2,147,520,000 ms, past INT_MAX, so 35791 is the largest accepted.
        const bool runnable = ms > 0 && ms <= INT_MAX;
        // Because of the short-circuit, the timer hook is called only for a runnable interval. Its
        // false return is handled like an unrunnable interval, except for the notice text.
        if (!runnable || !hooks_.startScanTimer(static_cast<int>(ms))) {
            settings_.AutoScan = false;
            settings_.AutoScanSec = kDefaultScanMinutes;
            if (runnable) {
                refused = QStringLiteral("自动扫描无法启动，已关闭，间隔改为%1分钟。").arg(kDefaultScanMinutes);
            } else {
                // The notice names the accepted range, 1 to 35791 minutes, and the 30 minutes put
                // in its place.
                refused = QStringLiteral("间隔时间须为1到%1分钟，自动扫描已关闭，间隔改为%2分钟。")
                              .arg(INT_MAX / kMinutesToMs)
                              .arg(kDefaultScanMinutes);
            }
        }
    }
    // Compared before the fields are overwritten, so the hook fires only when either box really
    // changed.
    const bool receiveChanged = settings_.ReceiveFiles != cb_receive_->isChecked() ||
                                settings_.AutoAcceptPaired != cb_autoAcceptPaired_->isChecked();
    settings_.ReceiveFiles = cb_receive_->isChecked();
    settings_.AutoAcceptPaired = cb_autoAcceptPaired_->isChecked();
    if (receiveChanged) hooks_.receiveSettingsChanged();
    // Unchecking leaves a running Timer1 running until the next start.
    // The page shows what was stored, and the user is told of a change.
    ShowScanSettings();
    // Only the last notice set is shown: a bad number's notice gives way to a timer failure's.
    if (!refused.isEmpty()) hooks_.message(refused);
    // This page never refuses, so OK on it always closes the dialog.
    return true;
}

void TsetupForm::ShowScanSettings() {
    cb_autoscan_->setChecked(settings_.AutoScan);
    edt_scanSec_->setText(QString::number(settings_.AutoScanSec));
}

bool TsetupForm::TakeDownloadPage() {
    // The two boxes are stored before the folder check, so they stay stored even when the folder
    // is refused and the dialog stays open.
    settings_.DefaultDownFlag = cb_setupDefaultdown_->isChecked();
    settings_.DefaultTextType = cb_downTextType_->isChecked();
    QString folder = edt_defaultPath_->text();
    // An empty edit, or a path that is not an existing folder, is refused with a notice, and
    // DefaultDownPath keeps its old value.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        hooks_.message(QStringLiteral("默认文件路径不存在"));
        return false;
    }
    // Other parts put a file name straight after the folder.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    settings_.DefaultDownPath = folder.toStdString();
    return true;
}

bool TsetupForm::TakeSystemPage() {
    settings_.AutoStart = cb_autoStart_->isChecked();
    // The hook runs on every OK from this page, whether or not the box changed.
    hooks_.setAutoStart(settings_.AutoStart);
    return true;
}

bool TsetupForm::TakeBrowserPage() {
    // When unchecked, only the switch is cleared; the stored server, port, user and password are
    // kept.
    if (!Chb_server_->isChecked()) {
        settings_.ProxyOn = false;
        return true;
    }
    // Taken in order; the first refused edit stops here with an empty box,
    // the values before it stay taken and the proxy switch is untouched.
    const auto refuse = [this] {
        hooks_.message(QString());
        return false;
    };
    const QString server = Edit_server_->text();
    if (server.isEmpty()) return refuse();
    settings_.ProxyServer = server.toStdString();

    bool number = false;
    const int port = Edit_serverport_->text().toInt(&number, 10);
    // The port must be a base-10 number from 1 to 65535, so "0", "70000" and "80a" are all
    // refused.
    if (!number || port < 1 || port > 65535) return refuse();
    settings_.ProxyPort = port;

    const QString user = Edit_serveruser_->text();
    if (user.isEmpty()) return refuse();
    settings_.ProxyUser = user.toStdString();

    const QString password = Edit_serverpassword_->text();
    if (password.isEmpty()) return refuse();
    settings_.ProxyPassword = password.toStdString();

    // The switch is set only after all four values have passed.
    settings_.ProxyOn = true;
    return true;
}

void TsetupForm::ClearBrowsingHistory() {
    // programFolder_ is prefixed as given, so it must end with a separator for the path to land
    // inside that folder.
    const QString file = QString::fromStdString(programFolder_) + QStringLiteral("ParaFile/URLConfig.ini");
    // Only an existing regular file is removed; a missing file is not reported.
    if (QFileInfo(file).isFile()) QFile::remove(file);
}

void TsetupForm::done(int result) {
    // closed follows the base class's accept or reject, so OK and Cancel both emit it.
    QDialog::done(result);
    emit closed();
}

}  // namespace tavrin::ui
