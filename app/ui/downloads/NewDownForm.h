#pragma once
// The new-download dialog "建立新的下载任务": start a download by address
// (link page) or save a typed text as a note for the phone (text page).
// Borderless, 401 x 401 with rounded corners, always on top, dragged by any
// point of its client area. While the link page shows, Enter acts as
// "确认" and Escape as the close button; on the text page Enter makes a new
// line in the note.
//
// The dialog only collects and forwards: the download and the note go
// through its hooks (the download controller runs the address look-up and
// the task start off the GUI thread and reports back with DownloadStarted).
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "app/model/Settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace tavrin::ui {

class TnewDown : public QDialog {
    Q_OBJECT
public:
    struct LinkFields {
        QString url, folder, fileName, iconUrl, infoUrl, title;
    };
    struct Hooks {
        // Starts the look-up and the task; the answer comes through
        // DownloadStarted. Unset: nothing starts (the dialog stays).
        std::function<void(const LinkFields& fields)> startDownload;
        // SaveTextNote: plain text or vNote, name, text; true when saved.
        std::function<bool(bool plainText, const QString& name, const QString& text)> saveNote;
        // An information box with an OK button.
        std::function<void(const QString& text)> message;
        // The folder chooser behind "浏览": prompt, start folder -> chosen
        // folder (empty when cancelled).
        std::function<QString(const QString& prompt, const QString& start)> chooseFolder;
    };

    enum Page { kLinkPage = 0, kTextPage = 1 };

    // Reads the folder list from settings.DownloadPaths; a folder chosen
    // with "浏览" is written back there at once (it is stored at exit).
    TnewDown(model::TSettings& settings, QString downloadsFolder, Hooks hooks, QWidget* parent = nullptr);

    // As a click on btn_tabdown or btn_tabtxt.
    void ShowPage(Page page);
    Page CurrentPage() const;
    // Selects the page, sets the check box from DefaultDownFlag, shows and
    // focuses the dialog.
    void Open(Page page);
    // Open on the link page with the address, title, information and icon
    // addresses filled in (the save name cleared), or on the text page with
    // the note; what the user typed in those fields before is replaced.
    void OpenLink(const QString& url, const QString& title, const QString& infoUrl, const QString& iconUrl);
    void OpenText(const QString& note);

    // "确认", "浏览" and the close button, for the keys and the tests.
    void Ok();
    void Browse();
    void CloseDialog();

    // The answer to startDownload: a started task closes the dialog.
    void DownloadStarted(bool started);
    // AddDownloadTask settled on `folder`: the folder box shows it.
    void FolderSettled(const QString& folder);

    // The folder items (cb_folderPath), in order.
    QStringList Folders() const;
    // Timer1 turns so far (the banner counter).
    int BannerTurns() const { return bannerTurns_; }
    // The dialog's advertising animations (DialogFlashMovies), read at each
    // banner turn; unset or empty: the still picture.
    void SetMovieSource(std::function<QStringList()> movies) { movies_ = std::move(movies); }
    // One banner turn (Timer1).
    void BannerTick();

signals:
    // Closed in any way: the main window and the tray icon are enabled again.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    QWidget* MakeLinkPage();
    QWidget* MakeTextPage();
    void ClearFields();
    void StoreFolders();

    model::TSettings& settings_;
    QString downloadsFolder_;
    Hooks hooks_;
    bool keyPreview_ = true;
    bool busy_ = false;  // a look-up runs: "确认" waits for its answer
    int bannerTurns_ = 0;
    std::function<QStringList()> movies_;
    bool placed_ = false;

public:
    // Controls, named as the system names them.
    QLabel* btn_caption = nullptr;
    QToolButton* btn_close = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* ShockwaveFlash1 = nullptr;
    QPushButton* btn_OK = nullptr;
    QPushButton* btn_cancel = nullptr;
    QCheckBox* cb_defaultDown = nullptr;
    QLabel* btn_BtStatus = nullptr;
    QPushButton* btn_tabdown = nullptr;
    QPushButton* btn_tabtxt = nullptr;
    QStackedWidget* pages = nullptr;
    QLineEdit* edt_url = nullptr;
    QComboBox* cb_folderPath = nullptr;
    QPushButton* RzBmpButton1 = nullptr;
    QLineEdit* edt_filename = nullptr;
    QLineEdit* edt_remark = nullptr;
    QLineEdit* edt_infourl = nullptr;
    QLineEdit* edt_iconUrl = nullptr;
    QPlainTextEdit* mmo_text = nullptr;
    QRadioButton* rb_txt = nullptr;
    QRadioButton* rb_vnt = nullptr;
    QLineEdit* edt_txtname = nullptr;
    QTimer* Timer1 = nullptr;
};

}  // namespace tavrin::ui
