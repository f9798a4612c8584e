// The file properties dialog, the file type names and our MIME package.
#include "app/ui/dialogs/FormFileInfo.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/ui/dialogs/FileTypeName.h"
#include "app/ui/shell/PhoneMimePackage.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui {
namespace {

class FormFileInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        QImage image(20, 14, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(Path("photo.jpg"), "JPG"));
        ASSERT_TRUE(image.save(Path("PHOTO.JPG"), "JPG"));
        ASSERT_TRUE(image.save(Path("icon.png"), "PNG"));
        // Qt reads GIF but does not write it: a 1 x 1 picture by hand.
        Write("anim.gif", QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                                     "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                     35));
        ASSERT_TRUE(image.save(Path("png-named.gif"), "PNG"));  // only the general loader reads it
        Write("broken.jpg", "not a picture");
        Write("broken.gif", "GIF89a but nothing else");
        Write("empty.png", "");
        Write("song.mp3", "ID3");
        form_.SetUrlOpener([this](const QUrl& url) { opened_.push_back(url); });
        form_.SetErrorReporter([this](const QString& text) { errors_ << text; });
    }

    QString Path(const char* name) const { return QString::fromStdString(dir_ / name); }
    void Write(const char* name, const QByteArray& bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    model::TFileInfo Entry(const QString& filePath, const QString& iconPath = {}) const {
        model::TFileInfo e;
        e.State = model::stWaiting;
        e.Title = "红色图片";
        e.FileName = QFileInfo(filePath).fileName().toStdString();
        e.FilePath = filePath.toStdString();
        e.DownUrl = "http://127.0.0.1/photo.jpg";
        e.InfoUrl = "http://127.0.0.1/info";
        e.SizeText = "1K";
        e.CreateTime = "2024-05-06 07:08:09";
        e.IconPath = iconPath.toStdString();
        return e;
    }

    testsupport::ScratchFolder dir_;
    TFormFileInfo form_;
    std::vector<QUrl> opened_;
    QStringList errors_;
};

TEST_F(FormFileInfoTest, TextsAndCopyInfoGiveTheNineLines) {
    ASSERT_TRUE(form_.ShowFileInfo(Entry(Path("song.mp3")), 300));
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("查看文件属性"));
    EXPECT_EQ(form_.size(), QSize(401, 360));
    EXPECT_EQ(form_.pos(), QPoint(300, 160));
    EXPECT_TRUE(form_.isVisible());

    form_.CopyInfo();
    const QString text = QApplication::clipboard()->text();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 9) << text.toStdString();
    EXPECT_FALSE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(lines[0], QStringLiteral("红色图片"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("文件类型:")));
    EXPECT_NE(lines[1], QStringLiteral("文件类型:未知文件类型"));  // .mp3 is a known type
    EXPECT_EQ(lines[2], QStringLiteral("文件大小:1K"));
    EXPECT_EQ(lines[3], QStringLiteral("状态:待发送"));
    EXPECT_EQ(lines[4], QStringLiteral("文件名:song.mp3"));
    EXPECT_EQ(lines[5], QStringLiteral("创建时间:2024-05-06 07:08:09"));
    EXPECT_EQ(lines[6], QStringLiteral("存放路径:") + Path("song.mp3"));
    EXPECT_EQ(lines[7], QStringLiteral("下载地址:http://127.0.0.1/photo.jpg"));
    EXPECT_EQ(lines[8], QStringLiteral("相关信息:http://127.0.0.1/info"));
    EXPECT_TRUE(form_.isVisible());  // copying keeps the dialog open

    // Top to bottom the dialog shows the lines in the order it copies them.
    int above = -1;
    for (const char* name : {"btn_name", "btn_filetype", "btn_size", "btn_state", "btn_filename", "btn_date",
                             "btn_filepath", "btn_downurl", "btn_infourl"}) {
        const QLabel* label = form_.findChild<QLabel*>(QLatin1String(name));
        ASSERT_TRUE(label) << name;
        const int y = label->mapTo(&form_, QPoint(0, 0)).y();
        EXPECT_GT(y, above) << name;
        above = y;
    }
}

TEST_F(FormFileInfoTest, PreviewRules) {
    struct Case {
        const char* what;
        const char* file;
        const char* icon;
        bool picture;
    };
    const Case cases[] = {
        {"a .jpg file without icon shows itself", "photo.jpg", nullptr, true},
        {"upper-case suffix counts", "PHOTO.JPG", nullptr, true},
        {"a .gif file shows its first frame", "anim.gif", nullptr, true},
        {"a .gif the GIF decoder rejects goes to the general loader", "png-named.gif", nullptr, true},
        {"no picture anywhere", "song.mp3", nullptr, false},
        {"the icon for a file that is no picture", "song.mp3", "icon.png", true},
        {"an empty icon file is not used", "song.mp3", "empty.png", false},
        {"a .gif icon is read by the GIF decoder only", "song.mp3", "png-named.gif", false},
        {"a broken .jpg replaces the icon with the placeholder", "broken.jpg", "icon.png", false},
        {"a missing icon file", "song.mp3", "nothing.png", false},
    };
    for (const Case& c : cases) {
        const QString icon = c.icon ? Path(c.icon) : QString();
        ASSERT_TRUE(form_.ShowFileInfo(Entry(Path(c.file), icon), 10)) << c.what;
        EXPECT_EQ(form_.PreviewShowsPicture(), c.picture) << c.what;
        EXPECT_EQ(form_.findChild<QLabel*>(QStringLiteral("Image11"))->isHidden(), c.picture) << c.what;
    }
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(FormFileInfoTest, AGifNoDecoderReadsIsReportedAndNotShown) {
    EXPECT_FALSE(form_.ShowFileInfo(Entry(Path("broken.gif")), 10));
    EXPECT_EQ(errors_.size(), 1);
    EXPECT_FALSE(form_.isVisible());
}

TEST_F(FormFileInfoTest, RunFileAndOpenFolderOpenOnlyWhatExistsAndClose) {
    ASSERT_TRUE(form_.ShowFileInfo(Entry(Path("song.mp3")), 10));
    form_.RunFile();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(Path("song.mp3")));
    EXPECT_FALSE(form_.isVisible());

    ASSERT_TRUE(form_.ShowFileInfo(Entry(Path("song.mp3")), 10));
    form_.OpenFolder();
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[1], QUrl::fromLocalFile(QString::fromStdString(dir_.path())));

    // Gone file and gone folder: nothing opens, the dialog still closes.
    ASSERT_TRUE(form_.ShowFileInfo(Entry(QString::fromStdString(dir_ / "gone/x.mp3")), 10));
    form_.RunFile();
    ASSERT_TRUE(form_.ShowFileInfo(Entry(QString::fromStdString(dir_ / "gone/x.mp3")), 10));
    form_.OpenFolder();
    EXPECT_EQ(opened_.size(), 2u);
    EXPECT_FALSE(form_.isVisible());
}

TEST_F(FormFileInfoTest, ClosingInAnyWayTellsTheOwner) {
    int closed = 0;
    QObject::connect(&form_, &TFormFileInfo::closed, [&closed] { ++closed; });
    for (const char* button : {"btn_closeinfo", "btn_close"}) {
        ASSERT_TRUE(form_.ShowFileInfo(Entry(Path("song.mp3")), 10));
        QMetaObject::invokeMethod(form_.findChild<QWidget*>(QLatin1String(button)), "click");
        EXPECT_FALSE(form_.isVisible()) << button;
    }
    ASSERT_TRUE(form_.ShowFileInfo(Entry(Path("song.mp3")), 10));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&form_, &escape);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(closed, 3);
}

TEST_F(FormFileInfoTest, Screenshot) {
    ASSERT_TRUE(form_.ShowFileInfo(Entry(Path("photo.jpg")), 10));
    QDir().mkpath(QStringLiteral(TAVRIN_SCREENSHOT_DIR));
    EXPECT_TRUE(form_.grab().save(QStringLiteral(TAVRIN_SCREENSHOT_DIR "/file_properties.png")));
}

// The type names, in the language of the default locale.
class FileTypeNameTest : public ::testing::Test {
protected:
    void TearDown() override { QLocale::setDefault(saved_); }
    QLocale saved_;
};

TEST_F(FileTypeNameTest, KnownOursAndUnknown) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(FileTypeName(QStringLiteral("/x/theme.thm")), QStringLiteral("索爱手机主题"));
    EXPECT_EQ(FileTypeName(QStringLiteral("/x/BOOK.UMD")), QStringLiteral("UMD 电子书"));
    EXPECT_NE(FileTypeName(QStringLiteral("/x/song.mp3")), QString::fromUtf8(kUnknownFileType));
    for (const char* unknown : {"/x/file.zzqq", "/x/noextension", "", "/x.thm/inside"}) {
        EXPECT_EQ(FileTypeName(QString::fromUtf8(unknown)), QStringLiteral("未知文件类型")) << unknown;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FileTypeName(QStringLiteral("/x/theme.nth")), QStringLiteral("Nokia phone theme"));
}

TEST(PhoneMimePackageTest, BuiltInResourceIsTheShippedPackage) {
    const char* source = std::getenv("TAVRIN_SOURCE_DIR");
    if (source == nullptr) GTEST_SKIP() << "TAVRIN_SOURCE_DIR not set";
    QFile file(QString::fromLocal8Bit(source) + QStringLiteral("/app/mime/tavrin-phone.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(PhoneMimePackage().isEmpty());
    EXPECT_EQ(file.readAll(), PhoneMimePackage());
}

TEST(PhoneMimePackageTest, InstallWritesWhenAbsentOrDifferentOnly) {
    testsupport::ScratchFolder dir;
    const QString mime = QString::fromStdString(dir / "mime");
    const QString target = mime + QStringLiteral("/packages/tavrin-phone.xml");
    EXPECT_TRUE(InstallPhoneMimePackage(mime, QString()));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), PhoneMimePackage());
    written.close();

    EXPECT_FALSE(InstallPhoneMimePackage(mime, QString()));  // already there

    QFile older(target);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly | QIODevice::Truncate));
    older.write("<mime-info/>");
    older.close();
    EXPECT_TRUE(InstallPhoneMimePackage(mime, QString()));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), PhoneMimePackage());
}

}  // namespace
}  // namespace tavrin::ui
