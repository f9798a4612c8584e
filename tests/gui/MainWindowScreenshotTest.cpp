// Renders the main window with rows in every state and the hint bar into
// PNG files for review.
#include <QDir>
#include <QImage>
#include <QPixmap>

#include "app/ui/lists/EntryListView.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListPanels.h"
#include "tests/gui/VeskFormFixture.h"

namespace tavrin::ui::testing {
namespace {

class MainWindowScreenshotTest : public VeskFormTestBase {
protected:
    void Save(const QString& name) {
        QDir().mkpath(TAVRIN_SCREENSHOT_DIR);
        const QString path = QString(TAVRIN_SCREENSHOT_DIR) + "/" + name;
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(path, "PNG"));
        EXPECT_GT(QImage(path).width(), 0);
    }
};

TEST_F(MainWindowScreenshotTest, MainWindowWithRowsInEveryState) {
    // A small picture for the thumbnail: a sky over a beach.
    QImage beach(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            beach.setPixelColor(x, y, y < 40 ? QColor(80 + y * 3, 160 + y, 240)
                                             : QColor(240, 210 - (y - 40), 150));
    const std::string gif = tmp.path() + "beach.jpg";
    ASSERT_TRUE(beach.save(QString::fromStdString(gif), "JPG"));
    model::TFileInfo downloading = Entry(0, "周杰伦 - 稻香.mp3", "/d/稻香.mp3");
    downloading.ProgressText = "";
    std::vector<model::TFileInfo> current = {
        downloading,
        Entry(1, "超级玛丽经典版.jar", "/d/mario.jar", "http://site/mario.jar"),
        Entry(1, "一首名字特别特别长的手机铃声原唱完整版.mp3", "/d/long.mp3"),
        Entry(3, "夏日海滩壁纸.jpg", gif),
        Entry(4, "三国演义（电子书）.umd", "/d/sanguo.umd"),
        Entry(6, "主题-蓝色星空.thm", "/d/star.thm"),
        Entry(1, "movie.3gp", "/d/movie.3gp"),
        Entry(1, "note.txt", "/d/note.txt"),
    };
    Fill(model::ListKind::Current, current);
    const std::size_t line = lists->AppendToCurrentWithRow(model::EncodeEntry(downloading));
    lists->UpdateCurrentRow(line, "57%");
    Fill(model::ListKind::History, {Entry(2, "sent.mp3", "/d/sent.mp3")});
    Fill(model::ListKind::Recycle, {Entry(5, "old.mid", "/d/old.mid")});

    form->resize(1200, 760);
    form->show();
    form->ShowListPanel(1);
    form->ShowHint("正在发送: 超级玛丽经典版.jar  (2/7)");
    form->Panels().View(model::ListKind::Current).setCurrentIndex(
        form->Panels().Model(model::ListKind::Current).index(1));
    Flush();
    Save("main_window.png");

    form->HideHint();
    form->ShowListPanel(3);
    Flush();
    Save("main_window_recycle.png");
}

}  // namespace
}  // namespace tavrin::ui::testing
