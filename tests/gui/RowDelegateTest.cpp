// Row drawing: the title cut, the caption's two lines, the colours, and
// which picture a row shows (thumbnail, the file itself, or the type icon
// when a picture cannot be read).
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/ui/lists/EntryRowDelegate.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/RowPictures.h"
#include "tests/support/ScratchFolder.h"

namespace tavrin::ui {
namespace {

// A 1x1 GIF whose only pixel is pure red (Qt reads GIF but cannot write it).
const QByteArray kRedGif = QByteArray::fromHex(
    "474946383961010001008000" "00ff0000000000" "2c00000000010001000002024401003b");

TEST(RowTitle, LongTitlesAreCutToEighteenCharactersAndTwoDots) {
    struct Case {
        QString title, shown;
    };
    const QString cjk25 = QString("手机铃声").repeated(6) + "歌";  // 25 characters
    const QString emoji21 = QString::fromUtf8("\U0001F600").repeated(21);
    const Case cases[] = {
        {"", ""},
        {QString(20, 'a'), QString(20, 'a')},
        {QString(21, 'a'), QString(18, 'a') + ".."},
        {cjk25, cjk25.left(18) + ".."},
        // Characters beyond the 16-bit range are never split in half.
        {emoji21, QString::fromUtf8("\U0001F600").repeated(18) + ".."},
    };
    for (const Case& c : cases) EXPECT_EQ(CutRowTitle(c.title), c.shown) << c.title.toStdString();
}

TEST(RowTitle, CaptionSplitsAtItsLineBreak) {
    model::EntryRow row;
    row.caption = "一二三四五六七八九十一二三四五六七八九十一二三四五\r\n12K    待发送";
    const RowLayout layout = LayoutRow(row);
    EXPECT_EQ(layout.firstLine, "一二三四五六七八九十一二三四五六七八..");
    EXPECT_EQ(layout.secondLine, "12K    待发送");
    EXPECT_EQ(layout.firstAt, QPoint(40, 2));
    EXPECT_EQ(layout.secondAt, QPoint(80, 18));
    row.caption = "only";
    EXPECT_EQ(LayoutRow(row).secondLine, "");
}

class RowPaintTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = QString::fromStdString(dir.path()) + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Paints `entry` as row 0 into a 220x34 image.
    QImage Paint(const model::TFileInfo& entry, bool selected = false) {
        model::EntryRow row;
        row.entry = entry;
        row.caption = entry.Title + "\r\n1K    待发送";
        model.Reset({row});
        QImage image(220, TEntryRowDelegate::kRowHeight, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        if (selected) option.state |= QStyle::State_Selected;
        delegate.paint(&p, option, model.index(0));
        return image;
    }
    static bool IsRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

    testsupport::ScratchFolder dir;
    TRowPictures pictures;
    TFileListModel model;
    TEntryRowDelegate delegate{pictures};
};

TEST_F(RowPaintTest, GifWithoutIconPathIsItsOwnThumbnail) {
    model::TFileInfo e;
    e.Title = e.FileName = "pic.gif";
    e.FilePath = Write("pic.gif", kRedGif).toStdString();
    const QImage image = Paint(e);
    EXPECT_TRUE(IsRed(image.pixelColor(16, 16)));  // inside the 2..30 square
    EXPECT_EQ(image.pixelColor(150, 1), QColor(Qt::white));
}

TEST_F(RowPaintTest, PictureChoice) {
    const QString gif = Write("icon.gif", kRedGif);
    const QString png = Write("icon.png", "not looked at");
    const QString badJpg = Write("broken.jpg", "this is not a picture");
    ASSERT_EQ(::mkfifo((QString::fromStdString(dir.path()) + "pipe.gif").toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char* what;
        QString iconPath, filePath;
        bool thumbnail;
    };
    const Case cases[] = {
        {"icon path picture", gif, QString::fromStdString(dir.path()) + "x.mp3", true},
        {"icon path of another kind", png, gif, false},  // exists: the file is not tried
        {"icon path missing, file is a picture", QString::fromStdString(dir.path()) + "none.gif", gif, true},
        {"unreadable picture", {}, badJpg, false},
        {"missing file", {}, QString::fromStdString(dir.path()) + "gone.bmp", false},
        {"a FIFO is never opened", QString::fromStdString(dir.path()) + "pipe.gif", {}, false},
        {"not a picture", {}, QString::fromStdString(dir.path()) + "song.mp3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::TFileInfo e;
        e.IconPath = c.iconPath.toStdString();
        e.FilePath = c.filePath.toStdString();
        e.FileName = model::FileNameOfPath(e.FilePath);
        EXPECT_EQ(!pictures.Thumbnail(e, 1.0).isNull(), c.thumbnail);
        const QImage image = Paint(e);
        EXPECT_EQ(IsRed(image.pixelColor(16, 16)), c.thumbnail);
        // Either way something is drawn in the picture square.
        EXPECT_NE(image.pixelColor(16, 16), QColor(Qt::black));
    }
}

TEST_F(RowPaintTest, ThumbnailsAreCachedUntilTheFileChanges) {
    model::TFileInfo e;
    e.FilePath = Write("p.gif", kRedGif).toStdString();
    EXPECT_FALSE(pictures.Thumbnail(e, 1.0).isNull());
    const auto touches = pictures.DiskTouches();
    for (int i = 0; i < 5; ++i) pictures.Thumbnail(e, 1.0);
    EXPECT_EQ(pictures.DiskTouches(), touches);

    // The file is replaced by something unreadable; after a rebuild the
    // next paint notices.
    QFile::remove(QString::fromStdString(e.FilePath));
    Write("p.gif", "garbage");
    pictures.NewGeneration();
    EXPECT_TRUE(pictures.Thumbnail(e, 1.0).isNull());
}

TEST_F(RowPaintTest, ColoursOfPlainAndSelectedRows) {
    model::TFileInfo e;
    e.Title = e.FileName = "song.mp3";
    const QImage plain = Paint(e);
    const QImage selected = Paint(e, true);
    EXPECT_EQ(plain.pixelColor(150, 1), QColor(Qt::white));
    EXPECT_EQ(selected.pixelColor(150, 1), QColor(229, 236, 248));  // no focused view
    // The row keeps one pixel free on the left, and the dotted line stops
    // short of the right end.
    EXPECT_EQ(plain.pixelColor(0, 5), QColor(Qt::black));
    EXPECT_EQ(plain.pixelColor(216, TEntryRowDelegate::kRowHeight - 1), QColor(Qt::white));
    bool dotted = false;
    for (int x = 1; x < 200; ++x)
        dotted |= plain.pixelColor(x, TEntryRowDelegate::kRowHeight - 1) == QColor(128, 0, 0);
    EXPECT_TRUE(dotted);
}

}  // namespace
}  // namespace tavrin::ui
