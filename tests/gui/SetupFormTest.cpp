// The options dialog: each page, "确定" taking the showing page only, and
// the refused inputs.
#include "app/ui/dialogs/SetupForm.h"
#include "tests/support/ScratchFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavrin::ui {
namespace {

// Fixture that builds a real TsetupForm over settings_ and replaces each of its outside actions
// with a hook that only records the call, so a test checks settings_ for what the form stored and
// the vectors and counters below for what it asked the program to do.
class SetupFormTest : public ::testing::Test {
protected:
    // The settings are set before Make because the form fills its fields once, when it is built:
    // AutoScanSec = 2 is what edt_scanSec shows, and AutoStart = true is what cb_autoStart shows.
    void SetUp() override {
        settings_.AutoScan = false;
        settings_.AutoScanSec = 2;
        settings_.DefaultDownPath = "/somewhere/downloads/";
        settings_.AutoStart = true;
        settings_.DefaultDownFlag = true;
        Make();
    }
    // Each hook records into a member instead of acting. startScanTimer returns true for every
    // interval, radioInfoText counts how often it is asked, and chooseFolder answers every request
    // with an empty string.
    void Make() {
        TsetupForm::Hooks hooks;
        hooks.startScanTimer = [this](int ms) {
            timerStarts_.push_back(ms);
            return true;
        };
        hooks.setAutoStart = [this](bool on) { autoStarts_.push_back(on); };
        hooks.radioInfoText = [this] {
            ++radioAsks_;
            return QStringLiteral("==== 设备 1 信息 ====");
        };
        hooks.message = [this](const QString& text) { messages_ << text; };
        hooks.chooseFolder = [](const QString&, const QString&) { return QString(); };
        // Tests read settings_ after Ok or Enter to see what the form stored, and reset or change
        // it before a showing to see what the form reads.
        form_ = std::make_unique<TsetupForm>(settings_, "/prog/", std::move(hooks));
        // closed_ counts the closed signal, which both Ok and Escape are expected to emit exactly
        // once.
        QObject::connect(form_.get(), &TsetupForm::closed, [this] { ++closed_; });
    }
    // A missing child is reported as a failure that names the object, and the null pointer is
    // still returned.
    template <typename T>
    T* Child(const char* name) {
        T* child = form_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Type(const char* edit, const QString& text) { Child<QLineEdit>(edit)->setText(text); }
    void Check(const char* box, bool on) { Child<QCheckBox>(box)->setChecked(on); }
    // Only the press is sent, with no release; the keys used are Return in the path edit and
    // Escape on the form.
    void PressKey(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    // Shows the page and opens the dialog, as the user sees it.
    void Open(int page) {
        form_->show();
        form_->ShowPage(page);
    }

    // The members below are what the hooks and the closed signal record.
    model::TSettings settings_;
    std::unique_ptr<TsetupForm> form_;
    std::vector<int> timerStarts_;
    std::vector<bool> autoStarts_;
    QStringList messages_;
    int radioAsks_ = 0;
    int closed_ = 0;
};

// The title and the version label are set when the form is built, and the fields hold the values
// from SetUp.
TEST_F(SetupFormTest, FilledOnceFromTheSettings) {
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("配置"));
    EXPECT_EQ(Child<QLineEdit>("edt_scanSec")->text(), QStringLiteral("2"));
    EXPECT_FALSE(Child<QCheckBox>("cb_autoscan")->isChecked());
    EXPECT_EQ(Child<QLineEdit>("edt_defaultPath")->text(), QStringLiteral("/somewhere/downloads/"));
    EXPECT_TRUE(Child<QCheckBox>("cb_autoStart")->isChecked());
    EXPECT_EQ(Child<QLabel>("lbl_version")->text(), QStringLiteral("版本号  1.2.11"));

    // Not refilled on a later showing.
    settings_.AutoScanSec = 9;
    // The form is shown here for the first time, after settings_ changed to 9, and the field still
    // shows 2.
    Open(2);
    EXPECT_EQ(Child<QLineEdit>("edt_scanSec")->text(), QStringLiteral("2"));
}

TEST_F(SetupFormTest, PagesAndTheirTitles) {
    struct Case {
        int page;
        const char* widget;
        const char* title;
    };
    // Each page number selects the page widget ts_setupN in the stacked widget and sets the
    // caption to that page's title.
    const Case cases[] = {{1, "ts_setup1", "常规设置"}, {2, "ts_setup2", "蓝牙设置"}, {3, "ts_setup3", "下载设置"},
                          {4, "ts_setup4", "系统设置"}, {5, "ts_setup5", "网页设置"}};
    for (const Case& c : cases) {
        Open(c.page);
        EXPECT_EQ(form_->CurrentPage(), c.page);
        EXPECT_EQ(Child<QStackedWidget>("pages")->currentWidget()->objectName(), QLatin1String(c.widget));
        EXPECT_EQ(Child<QLabel>("btn_infoCaption")->text(), QString::fromUtf8(c.title));
    }
    // The radio text is asked on every showing of page 2.
    Open(2);
    // One ask comes from showing page 2 in the loop and one from this second showing, so the count
    // is 2. Building the form asked nothing.
    EXPECT_EQ(radioAsks_, 2);
    EXPECT_EQ(Child<QPlainTextEdit>("mmo_btInfo")->toPlainText(), QStringLiteral("==== 设备 1 信息 ===="));
    // The password is echoed as the system's password fields do it.
    Type("Edit_serverpassword", QStringLiteral("abc"));
    // Three characters typed give three masking characters.
    EXPECT_EQ(Child<QLineEdit>("Edit_serverpassword")->displayText(), QStringLiteral("***"));
}

TEST_F(SetupFormTest, BluetoothPageStoresWhatItShowsAndSaysWhatItChanged) {
    struct Case {
        bool autoScan;
        const char* minutes;
        bool expectAutoScan;
        int expectMinutes;
        std::vector<int> expectTimer;
        bool told;  // a message says the interval was refused
    };
    // The field holds minutes and the timer is started in milliseconds: 7 gives 7 × 60 000 =
    // 420000. For 99999999 minutes that product is about 6.0e12, beyond the range of an int, so
    // the scan is switched off instead.
    const Case cases[] = {
        {true, "10", true, 10, {600000}, false},
        {true, "7", true, 7, {420000}, false},
        {true, "2", true, 2, {120000}, false},         // no minimum here
        {true, "abc", true, 30, {1800000}, true},      // not a number: 30
        {true, "99999999999", true, 30, {1800000}, true},  // no int either
        {false, "7", false, 7, {}, false},
        {false, "abc", false, 30, {}, true},
        // An interval the timer cannot run switches the scan off, with 30.
        {true, "0", false, 30, {}, true},
        {true, "-5", false, 30, {}, true},
        {true, "99999999", false, 30, {}, true},
    };
    // The fixture and its form are shared by all cases, so the records are cleared and the page is
    // opened again for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        timerStarts_.clear();
        messages_.clear();
        Open(2);
        Check("cb_autoscan", c.autoScan);
        Type("edt_scanSec", QString::fromLatin1(c.minutes));
        form_->Ok();
        EXPECT_EQ(settings_.AutoScan, c.expectAutoScan);
        EXPECT_EQ(settings_.AutoScanSec, c.expectMinutes);
        EXPECT_EQ(timerStarts_, c.expectTimer);
        // Ok closes the dialog even when the interval was refused and a message was shown.
        EXPECT_FALSE(form_->isVisible());
        ASSERT_EQ(messages_.size(), c.told ? 1 : 0) << messages_.join("|").toStdString();
        if (c.told) {
            // The message gives the value 30 that was stored in place of the refused input.
            EXPECT_TRUE(messages_.front().contains(QStringLiteral("30分钟")));
        }
        // Opened again, the page shows what was stored.
        Open(2);
        // FilledOnceFromTheSettings shows that a change to settings_ alone does not reach this
        // field, so this checks that the page shows what Ok stored, for example 30 after "abc".
        EXPECT_EQ(Child<QCheckBox>("cb_autoscan")->isChecked(), c.expectAutoScan);
        EXPECT_EQ(Child<QLineEdit>("edt_scanSec")->text(), QString::number(c.expectMinutes));
        // The dialog is hidden so that the next case opens it from the same state.
        form_->hide();
    }
}

// Page 2 is edited and then page 4 is shown, so Ok takes only cb_autoStart. The scan settings keep
// 2 and off, no timer is started, and the proxy stays off.
TEST_F(SetupFormTest, OkTakesTheShowingPageOnly) {
    Open(2);
    Check("cb_autoscan", true);
    Type("edt_scanSec", QStringLiteral("15"));
    Check("Chb_server", true);  // page 5 is not taken either
    form_->ShowPage(4);
    Check("cb_autoStart", false);
    form_->Ok();
    EXPECT_EQ(autoStarts_, std::vector<bool>{false});
    EXPECT_FALSE(settings_.AutoStart);
    EXPECT_FALSE(settings_.AutoScan);
    EXPECT_EQ(settings_.AutoScanSec, 2);
    EXPECT_FALSE(settings_.ProxyOn);
    EXPECT_TRUE(timerStarts_.empty());
    EXPECT_EQ(closed_, 1);
}

// DefaultTextType is set before the first showing to check that the check boxes are read from the
// settings each time the page is shown.
TEST_F(SetupFormTest, DownloadPage) {
    testsupport::ScratchFolder folder;
    settings_.DefaultTextType = true;
    Open(3);  // the check boxes follow the settings on every showing
    EXPECT_TRUE(Child<QCheckBox>("cb_setupDefaultdown")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("cb_downTextType")->isChecked());

    // A missing folder and Enter: the message, the dialog stays, the two
    // flags are taken already, the path is not.
    Check("cb_setupDefaultdown", false);
    Check("cb_downTextType", false);
    Type("edt_defaultPath", QString::fromStdString(folder / "missing"));
    // Return in the path edit acts as Ok for this page. Both flags are stored before the path is
    // checked, so a refused path still keeps them.
    PressKey(Child<QLineEdit>("edt_defaultPath"), Qt::Key_Return);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("默认文件路径不存在")});
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(settings_.DefaultDownFlag);
    EXPECT_FALSE(settings_.DefaultTextType);
    EXPECT_EQ(settings_.DefaultDownPath, "/somewhere/downloads/");

    // The scratch path is typed without its last character. The stored value equals the full
    // scratch path, so the form adds that character back before storing.
    Type("edt_defaultPath", QString::fromStdString(folder.path()).chopped(1));  // typed without the last '/'
    PressKey(Child<QLineEdit>("edt_defaultPath"), Qt::Key_Return);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(settings_.DefaultDownPath, folder.path());
}

// The four proxy fields are taken in the order server, port, user, password, and the first refused
// one stops the rest. For example, "port not a number" keeps the server and leaves the port at 0,
// and "empty password" keeps all three earlier fields. ProxyOn is set only when all four are
// taken.
TEST_F(SetupFormTest, BrowserPageProxy) {
    struct Case {
        const char* what;
        bool on;
        const char *server, *port, *user, *password;
        bool closes;
        bool proxyOn;
        std::string takenServer;
        int takenPort;
        std::string takenUser;
    };
    const Case cases[] = {
        {"all four", true, "127.0.0.1", "3128", "u", "p", true, true, "127.0.0.1", 3128, "u"},
        {"port not a number", true, "10.0.0.1", "31x", "u", "p", false, false, "10.0.0.1", 0, ""},
        {"port out of range", true, "10.0.0.2", "70000", "u", "p", false, false, "10.0.0.2", 0, ""},
        {"empty server", true, "", "3128", "u", "p", false, false, "", 0, ""},
        {"empty user", true, "h", "8080", "", "p", false, false, "h", 8080, ""},
        {"empty password", true, "h", "8080", "v", "", false, false, "h", 8080, "v"},
        {"switched off", false, "h", "1", "u", "p", true, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        // settings_ is reset for each case so that fields taken by an earlier case cannot show up
        // in a later one.
        settings_ = model::TSettings{};
        messages_.clear();
        Open(5);
        Check("Chb_server", c.on);
        Type("Edit_server", QString::fromUtf8(c.server));
        Type("Edit_serverport", QString::fromUtf8(c.port));
        Type("Edit_serveruser", QString::fromUtf8(c.user));
        Type("Edit_serverpassword", QString::fromUtf8(c.password));
        form_->Ok();
        EXPECT_EQ(form_->isVisible(), !c.closes) << c.what;
        // Every refused case produces exactly one message, and that message is an empty string.
        EXPECT_EQ(messages_, c.closes ? QStringList{} : QStringList{QString()}) << c.what;
        EXPECT_EQ(settings_.ProxyOn, c.proxyOn) << c.what;
        EXPECT_EQ(settings_.ProxyServer, c.takenServer) << c.what;
        EXPECT_EQ(settings_.ProxyPort, c.takenPort) << c.what;
        EXPECT_EQ(settings_.ProxyUser, c.takenUser) << c.what;
    }
    // A refused input leaves a proxy that was on, on.
    settings_.ProxyOn = true;
    // Only the port is refused here. The other fields were left typed by the last case.
    Open(5);
    Check("Chb_server", true);
    Type("Edit_serverport", QStringLiteral("port"));
    form_->Ok();
    EXPECT_TRUE(settings_.ProxyOn);
}

// Escape hides the form and emits closed once, but stores nothing and calls no hook, so AutoStart
// keeps its SetUp value true.
TEST_F(SetupFormTest, EscapeClosesWithoutChanges) {
    Open(4);
    Check("cb_autoStart", false);
    PressKey(form_.get(), Qt::Key_Escape);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(settings_.AutoStart);
    EXPECT_TRUE(autoStarts_.empty());
    EXPECT_EQ(closed_, 1);
}

// TAVRIN_SCREENSHOT_DIR is a build-time macro. mkpath creates the folder if it is missing, and
// each page is rendered with grab into options_page1.png to options_page5.png.
TEST_F(SetupFormTest, Screenshots) {
    QDir().mkpath(QStringLiteral(TAVRIN_SCREENSHOT_DIR));
    for (int page = 1; page <= 5; ++page) {
        Open(page);
        const QString name = QStringLiteral(TAVRIN_SCREENSHOT_DIR "/options_page%1.png").arg(page);
        EXPECT_TRUE(form_->grab().save(name)) << page;
    }
}

}  // namespace
}  // namespace tavrin::ui
