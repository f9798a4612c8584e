#pragma once
// The file properties dialog "查看文件属性": one entry's texts, a preview
// picture, and buttons to open the file, open its folder or copy the texts.
// Borderless, 401 x 360, rounded, slightly transparent, shown without
// blocking and draggable by any point of its face.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "app/model/FileInfo.h"

class QLabel;
class QPushButton;
class QUrl;

namespace tavrin::ui {

class TFormFileInfo : public QDialog {
    Q_OBJECT
public:
    // How files and folders are opened (QDesktopServices::openUrl by
    // default) and how an unreadable picture is reported (a warning box by
    // default); tests put recorders in.
    using UrlOpener = std::function<void(const QUrl&)>;
    using ErrorReporter = std::function<void(const QString&)>;

    explicit TFormFileInfo(QWidget* parent = nullptr);
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
    void SetErrorReporter(ErrorReporter reporter) { reportError_ = std::move(reporter); }

    // Fills the dialog from a copy of `entry` and shows it at (left, top).
    // Returns false, and shows nothing, only when the file is a ".gif" that
    // no picture decoder accepts (the error is reported instead).
    bool ShowFileInfo(const model::TFileInfo& entry, int left, int top = 160);

    // The nine captions "复制信息" copies, in order.
    QStringList InfoLines() const;
    // True when the preview shows a picture (Image2), false for the
    // placeholder (Image11).
    bool PreviewShowsPicture() const;
    const model::TFileInfo& Entry() const { return entry_; }

    // Button handlers.
    void RunFile();        // "运行文件"
    void OpenFolder();     // "打开目录"
    void CopyInfo();       // "复制信息"

signals:
    // The dialog was closed in any way (the main window is enabled again).
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    enum class Preview { Picture, Placeholder, Rejected };
    void ApplyShape();
    void FillTexts();
    void ShowPlaceholder();
    void ShowPicture(const QImage& image);
    Preview LoadPreview(const QString& path, bool isGif, bool generalRetryForGif);

    model::TFileInfo entry_;
    QLabel* image2_;
    QLabel* image11_;
    QLabel* btn_name_;
    QLabel* btn_filetype_;
    QLabel* btn_size_;
    QLabel* btn_state_;
    QLabel* btn_filename_;
    QLabel* btn_date_;
    QLabel* btn_filepath_;
    QLabel* btn_downurl_;
    QLabel* btn_infourl_;
    UrlOpener openUrl_;
    ErrorReporter reportError_;
};

}  // namespace tavrin::ui
