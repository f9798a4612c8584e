// The file properties dialog.
#include "app/ui/dialogs/FormFileInfo.h"

#include "app/ui/shell/BorderlessWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ui/dialogs/FileTypeName.h"
#include "app/ui/dialogs/MessageBoxes.h"
#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {
namespace {

// The dialog's fixed size; every geometry below is placed by hand against these numbers, with
// 14-pixel margins left and right.
constexpr int kWidth = 401;
constexpr int kHeight = 360;
// Corner radius handed to ApplyRoundedMask, which is applied again on each show and on each
// resize.
constexpr int kCorner = 16;
// Height of the title band: the title label and the small close button sit in it, the panels start
// below it, and paintEvent passes it to PaintTitledFrame.
constexpr int kTitleHeight = 30;
// Side of the square preview; the white frame is 6 pixels larger (116 x 116), so both pictures sit
// 3 pixels in from each frame edge.
constexpr int kPreviewSize = 110;

QString FromModel(const std::string& text) { return QString::fromStdString(text); }

// Case-insensitive test on the last four characters only: "C:/a/Song.GIF" gives ".gif", and a name
// shorter than four characters gives itself lower-cased.
QString LastFourLower(const QString& path) { return path.right(4).toLower(); }

// A file that exists and holds at least one byte.
bool NonEmptyFile(const QString& path) {
    const QFileInfo info(path);
    // An empty path, a folder, a missing file and a zero-byte file all give false, so none of them
    // is ever handed to a decoder.
    return !path.isEmpty() && info.isFile() && info.size() > 0;
}

QLabel* MakeLine(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    // Long paths and addresses are cut at the dialog's edge, never widen it;
    // the whole text is in the tool tip and in "复制信息".
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return label;
}

}  // namespace

// Default hooks: files and folders open through the desktop, and errors go to a warning box whose
// caption is the window title as read when the error occurs.
TFormFileInfo::TFormFileInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      reportError_([this](const QString& text) { ShowWarning(this, windowTitle(), text); }) {
    setObjectName(QStringLiteral("FormFileInfo"));
    setWindowTitle(QStringLiteral("查看文件属性"));
    setFixedSize(kWidth, kHeight);
    new TClientAreaDrag(*this);
    setWindowOpacity(245.0 / 255.0);
    // Modeless: the caller keeps input at once and learns of the close through the closed signal.
    setModal(false);

    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("lbl_title"));
    title->setGeometry(14, 0, 300, kTitleHeight);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    auto* closeSmall = new QPushButton(QStringLiteral("×"), this);
    closeSmall->setObjectName(QStringLiteral("btn_close"));
    closeSmall->setFlat(true);
    closeSmall->setGeometry(kWidth - 34, 3, 24, 24);
    closeSmall->setStyleSheet(QStringLiteral("color: white; font-size: 16px; border: none;"));
    connect(closeSmall, &QPushButton::clicked, this, &QDialog::reject);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnl_preview"));
    frame->setFrameShape(QFrame::Box);
    frame->setStyleSheet(QStringLiteral("QFrame#pnl_preview { border: 1px solid #9fb4cf; background: white; }"));
    frame->setGeometry(14, kTitleHeight + 12, kPreviewSize + 6, kPreviewSize + 6);
    image2_ = new QLabel(frame);
    image2_->setObjectName(QStringLiteral("Image2"));
    image2_->setGeometry(3, 3, kPreviewSize, kPreviewSize);
    image2_->setScaledContents(true);  // pictures are stretched over the square
    // Image11 lies exactly over Image2 in the same frame; ShowPlaceholder and ShowPicture keep
    // just one of the two visible.
    image11_ = new QLabel(frame);
    image11_->setObjectName(QStringLiteral("Image11"));
    image11_->setGeometry(3, 3, kPreviewSize, kPreviewSize);
    // The fixed placeholder, a sheet of paper with a folded corner, drawn
    // for the screen's scale.
    image11_->setPixmap(SvgPixmap(QStringLiteral("file_placeholder"), QSize(kPreviewSize, kPreviewSize), devicePixelRatioF()));

    // Beside the preview: name, type, size, state, file name.
    auto* side = new QWidget(this);
    // Right of the frame: x = 110 + 32 = 142 and width = 401 - 110 - 46 = 245, so it ends at 387
    // and leaves the same 14-pixel margin as the left side.
    side->setGeometry(kPreviewSize + 32, kTitleHeight + 12, kWidth - kPreviewSize - 46, kPreviewSize + 6);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    btn_name_ = MakeLine(side, "btn_name");
    btn_name_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    btn_filetype_ = MakeLine(side, "btn_filetype");
    btn_size_ = MakeLine(side, "btn_size");
    btn_state_ = MakeLine(side, "btn_state");
    btn_filename_ = MakeLine(side, "btn_filename");
    for (QLabel* l : {btn_name_, btn_filetype_, btn_size_, btn_state_, btn_filename_}) sideLayout->addWidget(l);

    // Below it: the date, the folder and the two addresses, so that top to
    // bottom the lines stand in the order "复制信息" gives them.
    auto* lower = new QWidget(this);
    // Starts at y = 30 + 110 + 26 = 166 and is 128 high, so it ends at 294, above the button row
    // at 360 - 48 = 312.
    lower->setGeometry(14, kTitleHeight + kPreviewSize + 26, kWidth - 28, 128);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    btn_date_ = MakeLine(lower, "btn_date");
    btn_filepath_ = MakeLine(lower, "btn_filepath");
    btn_downurl_ = MakeLine(lower, "btn_downurl");
    btn_infourl_ = MakeLine(lower, "btn_infourl");
    for (QLabel* l : {btn_date_, btn_filepath_, btn_downurl_, btn_infourl_}) lowerLayout->addWidget(l);

    auto* buttons = new QWidget(this);
    buttons->setGeometry(14, kHeight - 48, kWidth - 28, 36);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    struct ButtonDef {
        const char* name;
        const char* text;
        // A member-function pointer, so the one loop below can connect each button's clicked
        // signal to its own handler.
        void (TFormFileInfo::*handler)();
    };
    const ButtonDef defs[] = {
        {"btn_runfile", "运行文件", &TFormFileInfo::RunFile},
        {"btn_openfolder", "打开目录", &TFormFileInfo::OpenFolder},
        {"btn_copyinfo", "复制信息", &TFormFileInfo::CopyInfo},
    };
    for (const ButtonDef& def : defs) {
        auto* button = new QPushButton(QString::fromUtf8(def.text), buttons);
        button->setObjectName(QLatin1String(def.name));
        // Not auto-default, so none of these buttons becomes the dialog's Enter button when it
        // takes focus.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, def.handler);
        buttonLayout->addWidget(button);
    }
    auto* closeButton = new QPushButton(QStringLiteral("关闭信息页"), buttons);
    closeButton->setObjectName(QStringLiteral("btn_closeinfo"));
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttonLayout->addWidget(closeButton);

    // The dialog starts with the placeholder and its rounded mask before any entry is given.
    ShowPlaceholder();
    ApplyShape();
}

bool TFormFileInfo::ShowFileInfo(const model::TFileInfo& entry, int left, int top) {
    ApplyShape();
    // The entry is copied, so later changes to the caller's object do not reach the dialog;
    // Entry() returns this copy.
    entry_ = entry;
    FillTexts();

    // The preview: first the entry's own icon, then the file itself when it
    // is a picture.
    ShowPlaceholder();
    const QString icon = FromModel(entry_.IconPath);
    // The icon counts as a GIF by its suffix alone. With no retry, a GIF icon that fails to decode
    // just leaves the placeholder and is never reported.
    if (NonEmptyFile(icon)) LoadPreview(icon, LastFourLower(icon) == QLatin1String(".gif"), false);
    const QString file = FromModel(entry_.FilePath);
    const QString suffix = LastFourLower(file);
    if (NonEmptyFile(file)) {
        // A JPEG or BMP file replaces the icon preview. The placeholder is shown first, so a file
        // that fails to decode leaves the placeholder, not the icon. Files with other suffixes
        // keep whatever the icon gave.
        if (suffix == QLatin1String(".jpg") || suffix == QLatin1String(".bmp")) {
            ShowPlaceholder();
            LoadPreview(file, false, false);
        } else if (suffix == QLatin1String(".gif")) {
            // The preview is not reset for a GIF file, so a good decode replaces the icon. Only
            // when both readers fail is the error reported, and the method then returns before
            // moving and showing the dialog.
            if (LoadPreview(file, true, true) == Preview::Rejected) return false;
        }
    }

    move(left, top);
    show();
    raise();
    activateWindow();
    return true;
}

// Returns Picture once the image is shown and Placeholder after falling back. It returns Rejected
// only for a GIF with generalRetryForGif set that neither reader decodes, and only after reporting
// it.
TFormFileInfo::Preview TFormFileInfo::LoadPreview(const QString& path, bool isGif, bool generalRetryForGif) {
    QImage image;
    QString error;
    if (isGif) {
        // The first frame of the animation.
        QImageReader gif(path, "gif");
        // The format is forced to GIF, whatever the bytes hold. A file that is really something
        // else fails here and, when a retry is allowed, falls through to the content-sniffing
        // reader.
        gif.setDecideFormatFromContent(false);
        image = gif.read();
        error = gif.errorString();
        if (image.isNull() && !generalRetryForGif) {
            ShowPlaceholder();
            return Preview::Placeholder;
        }
    }
    if (image.isNull()) {
        QImageReader general(path);
        // This reader picks the format from the bytes, so a ".gif" that really holds a PNG still
        // decodes here.
        general.setDecideFormatFromContent(true);
        image = general.read();
        if (image.isNull()) {
            if (isGif && generalRetryForGif) {
                // The message is the path in the platform's separators, a line break, then the
                // general reader's error text.
                reportError_(QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), general.errorString()));
                return Preview::Rejected;
            }
            ShowPlaceholder();
            return Preview::Placeholder;
        }
    }
    ShowPicture(image);
    return Preview::Picture;
}

void TFormFileInfo::ShowPlaceholder() {
    image2_->clear();
    image2_->hide();
    image11_->show();
}

void TFormFileInfo::ShowPicture(const QImage& image) {
    image2_->setPixmap(QPixmap::fromImage(image));
    image2_->show();
    image11_->hide();
}

// Tests isHidden rather than isVisible, so the answer holds even while the dialog itself is not on
// screen.
bool TFormFileInfo::PreviewShowsPicture() const { return !image2_->isHidden(); }

void TFormFileInfo::FillTexts() {
    const auto set = [](QLabel* label, const QString& text) {
        label->setText(text);
        label->setToolTip(text);
    };
    set(btn_name_, FromModel(entry_.Title));
    set(btn_filetype_, QStringLiteral("文件类型:") + FileTypeName(FromModel(entry_.FilePath)));
    set(btn_size_, QStringLiteral("文件大小:") + FromModel(entry_.SizeText));
    set(btn_state_, FromModel(model::PropertiesStateLabel(entry_.State)));
    set(btn_filename_, QStringLiteral("文件名:") + FromModel(entry_.FileName));
    set(btn_date_, QStringLiteral("创建时间:") + FromModel(entry_.CreateTime));
    set(btn_filepath_, QStringLiteral("存放路径:") + FromModel(entry_.FilePath));
    set(btn_downurl_, QStringLiteral("下载地址:") + FromModel(entry_.DownUrl));
    set(btn_infourl_, QStringLiteral("相关信息:") + FromModel(entry_.InfoUrl));
}

// Read back from the labels, so it gives exactly what FillTexts last wrote, side panel first, then
// the lower panel.
QStringList TFormFileInfo::InfoLines() const {
    QStringList lines;
    for (const QLabel* l : {btn_name_, btn_filetype_, btn_size_, btn_state_, btn_filename_, btn_date_,
                            btn_filepath_, btn_downurl_, btn_infourl_}) {
        lines << l->text();
    }
    return lines;
}

void TFormFileInfo::RunFile() {
    const QString file = FromModel(entry_.FilePath);
    // Only an existing regular file is opened; the dialog closes either way.
    if (QFileInfo(file).isFile()) openUrl_(QUrl::fromLocalFile(file));
    close();
}

void TFormFileInfo::OpenFolder() {
    // The folder part: up to the last "/" (or "\" in a list from Windows).
    const QString file = FromModel(entry_.FilePath);
    // Whichever separator comes last wins, and the result is -1 when neither occurs. For example,
    // "D:\down\a.mp3" gives 7 and so the folder "D:\down\", with the separator kept.
    const qsizetype slash = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
    const QString folder = slash < 0 ? QString() : file.left(slash + 1);
    // A path with no separator, or whose folder does not exist, opens nothing; the dialog still
    // closes.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) openUrl_(QUrl::fromLocalFile(folder));
    close();
}

void TFormFileInfo::CopyInfo() {
    // The lines are joined with CR LF and no trailing break, and the dialog stays open.
    QApplication::clipboard()->setText(InfoLines().join(QStringLiteral("\r\n")));
}

void TFormFileInfo::done(int result) {
    // The base class hides the dialog and records the result first; closed then follows for accept
    // and reject alike, and so for both close buttons.
    QDialog::done(result);
    emit closed();
}

void TFormFileInfo::ApplyShape() { ApplyRoundedMask(*this, kCorner); }

// The mask is shaped from the current size, so it has to be rebuilt after every resize.
void TFormFileInfo::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyShape();
}

// The whole face, frame and title band, is drawn by PaintTitledFrame; the event's region is not
// used.
void TFormFileInfo::paintEvent(QPaintEvent* /*event*/) { PaintTitledFrame(*this, kTitleHeight); }

}  // namespace tavrin::ui
