// The new-download dialog.
#include "app/ui/downloads/NewDownForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScreen>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/advertising/AdMovie.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/shell/BorderlessWindow.h"
#include "app/ui/shell/GuiText.h"
#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {
namespace {

// The dialog is a fixed square of this many pixels a side.
constexpr int kSide = 401;
// resizeEvent uses half of this as the corner radius: 6 pixels.
constexpr int kCorner = 12;
// One banner turn every 12 seconds.
constexpr int kBannerMs = 12000;

template <typename T>
T* Named(T* widget, const char* name, const QString& accessible = {}) {
    // Object names let the style-sheet selectors below and tests find the controls; the accessible
    // name is set only when one is given.
    widget->setObjectName(QLatin1String(name));
    if (!accessible.isEmpty()) widget->setAccessibleName(accessible);
    return widget;
}

}  // namespace

TnewDown::TnewDown(model::TSettings& settings, QString downloadsFolder, Hooks hooks, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog),
      settings_(settings), downloadsFolder_(std::move(downloadsFolder)), hooks_(std::move(hooks)) {
    // Default hooks: a message box parented to the dialog and the platform folder chooser.
    if (!hooks_.message) hooks_.message = [this](const QString& text) { ShowInformation(this, HintCaption(), text); };
    if (!hooks_.chooseFolder) {
        hooks_.chooseFolder = [this](const QString& prompt, const QString& start) {
            return QFileDialog::getExistingDirectory(this, prompt, start);
        };
    }
    setObjectName(QStringLiteral("newDown"));
    setWindowTitle(QStringLiteral("建立新的下载任务"));
    setAccessibleName(QStringLiteral("建立新的下载任务"));
    setFixedSize(kSide, kSide);
    // Modeless: input elsewhere is blocked by the caller instead, since the download controller
    // disables the main window and tray.
    setModal(false);
    // A press on the client area counts as one on the caption.
    new TClientAreaDrag(*this);
    setStyleSheet(QStringLiteral(
        "#newDown { background: #f4f8fc; border: 1px solid #5b8fc7; }"
        "#btn_caption { color: #1d4f86; font-weight: bold; font-size: 14px; }"
        "#btn_close { background: #5b8fc7; border: none; border-radius: 3px; }"));

    btn_caption = Named(new QLabel(QStringLiteral("新建下载"), this), "btn_caption", QStringLiteral("新建下载"));
    btn_close = Named(new QToolButton(this), "btn_close", QStringLiteral("关闭"));
    btn_close->setIcon(SvgIcon(QStringLiteral("btn_close")));
    btn_close->setToolTip(QStringLiteral("关闭"));
    connect(btn_close, &QToolButton::clicked, this, &TnewDown::CloseDialog);

    Image2 = Named(new QLabel(this), "Image2", QStringLiteral("广告"));
    Image2->setPixmap(SvgPixmap(QStringLiteral("newdown_banner"), QSize(377, 60), devicePixelRatioF()));
    Image2->setFixedHeight(60);
    ShockwaveFlash1 = Named(new QLabel(this), "ShockwaveFlash1", QStringLiteral("广告"));
    ShockwaveFlash1->setFixedSize(377, 60);
    // Same size as the still banner, hidden until BannerTick gets a movie to play.
    ShockwaveFlash1->hide();

    btn_tabdown = Named(new QPushButton(QStringLiteral("文件链接"), this), "btn_tabdown", QStringLiteral("文件链接"));
    btn_tabtxt = Named(new QPushButton(QStringLiteral("文本下载"), this), "btn_tabtxt", QStringLiteral("文本下载"));
    // The tab buttons are hidden but stay connected, because Open switches pages by clicking them.
    btn_tabdown->hide();
    btn_tabtxt->hide();
    connect(btn_tabdown, &QPushButton::clicked, this, [this] { ShowPage(kLinkPage); });
    connect(btn_tabtxt, &QPushButton::clicked, this, [this] { ShowPage(kTextPage); });

    pages = Named(new QStackedWidget(this), "pages");
    // The order of addWidget must match the Page values, because ShowPage and CurrentPage use them
    // as stack indices (link first, text second).
    pages->addWidget(MakeLinkPage());
    pages->addWidget(MakeTextPage());

    cb_defaultDown = Named(new QCheckBox(this), "cb_defaultDown", QStringLiteral("跳过该窗口，直接下载到列表"));
    btn_BtStatus = Named(new QLabel(QStringLiteral("跳过该窗口，直接下载到列表"), this), "btn_BtStatus");
    btn_BtStatus->setBuddy(cb_defaultDown);
    btn_OK = Named(new QPushButton(QStringLiteral("确认"), this), "btn_OK", QStringLiteral("确认"));
    btn_cancel = Named(new QPushButton(QStringLiteral("取消"), this), "btn_cancel", QStringLiteral("取消"));
    // With autoDefault off, no button takes Enter; eventFilter handles Enter itself.
    btn_OK->setAutoDefault(false);
    btn_cancel->setAutoDefault(false);
    connect(btn_OK, &QPushButton::clicked, this, &TnewDown::Ok);
    connect(btn_cancel, &QPushButton::clicked, this, &TnewDown::CloseDialog);

    auto* title = new QHBoxLayout;
    title->addWidget(btn_caption);
    title->addStretch(1);
    title->addWidget(btn_close);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cb_defaultDown);
    bottom->addWidget(btn_BtStatus);
    bottom->addStretch(1);
    bottom->addWidget(btn_OK);
    bottom->addWidget(btn_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->addLayout(title);
    layout->addWidget(Image2);
    layout->addWidget(ShockwaveFlash1);
    layout->addWidget(pages, 1);
    layout->addLayout(bottom);

    // The folder list: every piece of DownloadPaths that ends with "|".
    for (const std::string& folder : model::SplitDownloadPaths(settings_.DownloadPaths))
        cb_folderPath->addItem(Q(folder));
    // cb_folderPath was made by MakeLinkPage above, so this loop has to come after the pages. An
    // empty path list leaves the downloads folder as the only item.
    if (cb_folderPath->count() == 0) cb_folderPath->insertItem(0, downloadsFolder_);
    cb_folderPath->setCurrentIndex(0);

    // The banner: a still picture until advertising brings movies.
    Timer1 = new QTimer(this);
    Timer1->setInterval(kBannerMs);
    connect(Timer1, &QTimer::timeout, this, &TnewDown::BannerTick);
    // The timer runs from construction, including while the dialog is hidden.
    Timer1->start();

    // Keyboard preview: the dialog sees each key before the control with
    // the focus.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    ShowPage(kLinkPage);
    btn_OK->setFocus();
}

QWidget* TnewDown::MakeLinkPage() {
    auto* page = Named(new QWidget, "ts_file", QStringLiteral("文件链接"));
    edt_url = Named(new QLineEdit, "edt_url", QStringLiteral("下载链接网址:"));
    cb_folderPath = Named(new QComboBox, "cb_folderPath", QStringLiteral("存储目录:"));
    cb_folderPath->setEditable(true);
    // NoInsert keeps a typed folder out of the list; only Browse adds entries.
    cb_folderPath->setInsertPolicy(QComboBox::NoInsert);
    cb_folderPath->lineEdit()->setAccessibleName(QStringLiteral("存储目录:"));
    RzBmpButton1 = Named(new QPushButton(QStringLiteral("浏览")), "RzBmpButton1", QStringLiteral("浏览"));
    RzBmpButton1->setAutoDefault(false);
    connect(RzBmpButton1, &QPushButton::clicked, this, &TnewDown::Browse);
    edt_filename = Named(new QLineEdit, "edt_filename", QStringLiteral("另存名称:"));
    edt_remark = Named(new QLineEdit, "edt_remark", QStringLiteral("备注名称:"));
    edt_infourl = Named(new QLineEdit, "edt_infourl", QStringLiteral("详细信息网址:"));
    edt_iconUrl = Named(new QLineEdit, "edt_iconUrl", QStringLiteral("缩略图地址:"));
    auto* iconLabel = new QLabel(QStringLiteral("缩略图地址:"));

    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 6, 0, 0);
    auto label = [&](const QString& text, QWidget* buddy, int row) {
        auto* l = new QLabel(text);
        l->setBuddy(buddy);
        grid->addWidget(l, row, 0);
    };
    label(QStringLiteral("下载链接网址:"), edt_url, 0);
    grid->addWidget(edt_url, 0, 1, 1, 2);
    label(QStringLiteral("存储目录:"), cb_folderPath, 1);
    grid->addWidget(cb_folderPath, 1, 1);
    grid->addWidget(RzBmpButton1, 1, 2);
    label(QStringLiteral("另存名称:"), edt_filename, 2);
    grid->addWidget(edt_filename, 2, 1, 1, 2);
    label(QStringLiteral("备注名称:"), edt_remark, 3);
    grid->addWidget(edt_remark, 3, 1, 1, 2);
    label(QStringLiteral("详细信息网址:"), edt_infourl, 4);
    grid->addWidget(edt_infourl, 4, 1, 1, 2);
    grid->addWidget(iconLabel, 5, 0);
    grid->addWidget(edt_iconUrl, 5, 1, 1, 2);
    // The icon row is hidden but its field still carries the icon address into LinkFields.
    iconLabel->hide();
    edt_iconUrl->hide();
    grid->setRowStretch(6, 1);
    return page;
}

QWidget* TnewDown::MakeTextPage() {
    auto* page = Named(new QWidget, "ts_text", QStringLiteral("文本内容"));
    mmo_text = Named(new QPlainTextEdit, "mmo_text", QStringLiteral("文本信息："));
    // Tab moves the focus instead of typing a tab into the note.
    mmo_text->setTabChangesFocus(true);
    rb_txt = Named(new QRadioButton(QStringLiteral("Text格式")), "rb_txt", QStringLiteral("Text格式"));
    rb_vnt = Named(new QRadioButton(QStringLiteral("vNote格式")), "rb_vnt", QStringLiteral("vNote格式"));
    rb_txt->setChecked(true);
    auto* group = new QButtonGroup(page);
    group->addButton(rb_txt);
    group->addButton(rb_vnt);
    edt_txtname = Named(new QLineEdit, "edt_txtname", QStringLiteral("另存名称:"));

    auto* textLabel = new QLabel(QStringLiteral("文本信息："));
    textLabel->setBuddy(mmo_text);
    auto* formats = new QHBoxLayout;
    formats->addWidget(new QLabel(QStringLiteral("手机文本格式")));
    formats->addWidget(rb_txt);
    formats->addWidget(rb_vnt);
    formats->addStretch(1);
    auto* name = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("另存名称:"));
    nameLabel->setBuddy(edt_txtname);
    name->addWidget(nameLabel);
    name->addWidget(edt_txtname, 1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(textLabel);
    layout->addWidget(mmo_text, 1);
    layout->addLayout(formats);
    layout->addLayout(name);
    return page;
}

void TnewDown::ShowPage(Page page) {
    pages->setCurrentIndex(page);
    if (page == kTextPage) {
        // A fresh name is made each time the text page shows; for example, at 14:05:09 it becomes
        // "Note14-05-09".
        edt_txtname->setText(QStringLiteral("Note") + QTime::currentTime().toString(QStringLiteral("HH-mm-ss")));
        keyPreview_ = false;  // Enter makes a new line in the note
    } else {
        // On the link page, Enter confirms and Escape closes through eventFilter.
        keyPreview_ = true;
    }
}

TnewDown::Page TnewDown::CurrentPage() const { return static_cast<Page>(pages->currentIndex()); }

void TnewDown::Open(Page page) {
    cb_defaultDown->setChecked(settings_.DefaultDownFlag);
    (page == kTextPage ? btn_tabtxt : btn_tabdown)->click();
    if (!placed_) {
        // Centred on the desktop the first time; where the user drags it
        // afterwards it stays.
        placed_ = true;
        // Subtracting the dialog's own centre from the screen's centre gives the top-left corner
        // that centres it.
        if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    if (page == kTextPage) mmo_text->setFocus();
    else edt_url->setFocus();
}

void TnewDown::OpenLink(const QString& url, const QString& title, const QString& infoUrl, const QString& iconUrl) {
    // The page is opened first and then filled; a save name left from an earlier request is
    // cleared.
    Open(kLinkPage);
    edt_url->setText(url);
    edt_filename->clear();
    edt_remark->setText(title);
    edt_infourl->setText(infoUrl);
    edt_iconUrl->setText(iconUrl);
}

void TnewDown::OpenText(const QString& note) {
    Open(kTextPage);
    mmo_text->setPlainText(note);
    // The cursor goes to the end so the user can append to the note.
    mmo_text->moveCursor(QTextCursor::End);
}

void TnewDown::Ok() {
    // busy_ ignores another Enter or click while an address check is running.
    if (busy_) return;
    // The skip flag is stored on either page before validation, so it is kept even when the input
    // is refused.
    settings_.DefaultDownFlag = cb_defaultDown->isChecked();
    if (CurrentPage() == kLinkPage) {
        // Only an empty address is refused; whitespace passes on to the check.
        if (edt_url->text().isEmpty()) {
            hooks_.message(QStringLiteral("网址错误"));
            return;
        }
        // Without a startDownload hook nothing happens and the dialog stays usable.
        if (!hooks_.startDownload) return;
        busy_ = true;
        // OK stays disabled until DownloadStarted reports back.
        btn_OK->setEnabled(false);
        hooks_.startDownload(LinkFields{edt_url->text(), cb_folderPath->currentText(), edt_filename->text(),
                                        edt_iconUrl->text(), edt_infourl->text(), edt_remark->text()});
        return;
    }
    // The dialog closes only when the save reports success, so a failed save keeps the text.
    if (hooks_.saveNote && hooks_.saveNote(rb_txt->isChecked(), edt_txtname->text(), mmo_text->toPlainText()))
        CloseDialog();
}

void TnewDown::DownloadStarted(bool started) {
    busy_ = false;
    btn_OK->setEnabled(true);
    // On failure the dialog stays open with its fields, so the user can correct them and try
    // again.
    if (started) CloseDialog();
}

void TnewDown::FolderSettled(const QString& folder) {
    // The edit text is set only when it differs, which leaves the user's cursor alone otherwise.
    if (cb_folderPath->currentText() != folder) cb_folderPath->setEditText(folder);
}

void TnewDown::Browse() {
    const QString folder = hooks_.chooseFolder(QStringLiteral("选择路径："), cb_folderPath->currentText());
    if (folder.isEmpty()) return;
    QString withSlash = QDir::fromNativeSeparators(folder);
    // The folder is normalised to forward slashes with a trailing one; for example, "C:\dl"
    // becomes "C:/dl/".
    if (!withSlash.endsWith(QLatin1Char('/'))) withSlash += QLatin1Char('/');
    cb_folderPath->insertItem(0, withSlash);
    cb_folderPath->setCurrentIndex(0);
    // The list is saved to DownloadPaths at once, not on OK.
    StoreFolders();
}

QStringList TnewDown::Folders() const {
    QStringList out;
    for (int i = 0; i < cb_folderPath->count(); ++i) out << cb_folderPath->itemText(i);
    return out;
}

void TnewDown::StoreFolders() {
    std::vector<std::string> folders;
    for (const QString& folder : Folders()) folders.push_back(folder.toStdString());
    settings_.DownloadPaths = model::JoinDownloadPaths(folders);
}

void TnewDown::ClearFields() {
    for (QLineEdit* edit : {edt_url, edt_filename, edt_remark, edt_infourl, edt_iconUrl, edt_txtname}) edit->clear();
    mmo_text->clear();
}

void TnewDown::CloseDialog() {
    // A check still running when the dialog closes is given up: the next
    // opening starts afresh.
    busy_ = false;
    // The dialog is hidden rather than finished, so the same instance is reused on the next
    // opening; closed is emitted every time.
    btn_OK->setEnabled(true);
    ClearFields();
    ShowPage(kLinkPage);
    hide();
    emit closed();
}

// Routes the dialog's own reject path through CloseDialog, so the fields are cleared and closed is
// emitted.
void TnewDown::reject() { CloseDialog(); }

bool TnewDown::eventFilter(QObject* watched, QEvent* event) {
    // On the text page the preview is off, so Enter and Escape reach the note editor.
    if (keyPreview_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Ok();
            // The key is consumed, so the focused control never sees it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            CloseDialog();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TnewDown::resizeEvent(QResizeEvent* event) {
    QPainterPath path;
    // The dialog is masked to a rounded rectangle again on every resize, because the mask is in
    // pixels.
    path.addRoundedRect(QRectF(rect()), kCorner / 2.0, kCorner / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    QDialog::resizeEvent(event);
}

void TnewDown::BannerTick() {
    // The counter is advanced before it is used; with three movies, turns 1, 2 and 3 pick indexes
    // 1, 2 and 0.
    ++bannerTurns_;
    // With no movie source, or an empty list, the still picture shows.
    const QStringList movies = movies_ ? movies_() : QStringList();
    if (movies.isEmpty()) {
        ShockwaveFlash1->hide();
        Image2->show();
        return;
    }
    // A file that is missing or no picture is skipped for this turn.
    if (!PlayPictureFile(*ShockwaveFlash1, movies[bannerTurns_ % movies.size()])) return;
    Image2->hide();
    ShockwaveFlash1->show();
}

}  // namespace tavrin::ui
