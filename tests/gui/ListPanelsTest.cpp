// The three list views fed by the lists: calls from worker threads are
// queued (never blocking), applied in order on the GUI thread, and a large
// rebuild creates no widget per row and reads no file.
#include <QListView>
#include <QPushButton>

#include <thread>

#include "app/ui/lists/EntryListView.h"
#include "app/ui/lists/FileListModel.h"
#include "app/ui/lists/ListPanels.h"
#include "app/ui/lists/RowPictures.h"
#include "tests/gui/VeskFormFixture.h"

namespace tavrin::ui::testing {
namespace {

using model::ListKind;

class ListPanelsTest : public VeskFormTestBase {};

TEST_F(ListPanelsTest, WorkerThreadChangesArriveInOrderWithoutWaitingForTheGuiThread) {
    Fill(ListKind::Current, {Entry(1, "a.mp3"), Entry(1, "b.mp3")});
    // The worker finishes while the GUI thread handles nothing at all: no
    // call may wait for it.
    std::thread worker([&] {
        std::lock_guard<platform::ReentrantLock> lock(locks.worker);
        const std::size_t line = lists->AppendToCurrentWithRow(
            model::EncodeEntry(Entry(model::stDownloading, "song.mp3")));
        lists->UpdateCurrentRow(line, "42%");
        lists->RemoveFromCurrent(model::EncodeEntry(Entry(1, "a.mp3")));
    });
    worker.join();
    TFileListModel& model = form->Panels().Model(ListKind::Current);
    ASSERT_EQ(model.Count(), 2);  // nothing applied yet
    EXPECT_EQ(model.Row(0)->entry.Title, "a.mp3");
    Flush();
    ASSERT_EQ(model.Count(), 2);
    EXPECT_EQ(model.Row(0)->entry.Title, "b.mp3");
    EXPECT_EQ(model.Row(1)->entry.Title, "song.mp3");
    EXPECT_NE(model.Row(1)->caption.find("42%"), std::string::npos);
    EXPECT_EQ(form->Panels().Header(ListKind::Current).text().toStdString(),
              lists->HeaderCaptions().current);
}

TEST_F(ListPanelsTest, StaleRowIndexesAreIgnored) {
    Fill(ListKind::History, {Entry(2, "x.jpg")});
    form->Views().ViewRowRemoved(ListKind::History, 5);
    form->Views().ViewRowRemoved(ListKind::History, -1);
    form->Views().CurrentRowUpdated(9, Entry(1, "y"), "y");
    Flush();
    EXPECT_EQ(form->Panels().Model(ListKind::History).Count(), 1);
}

TEST_F(ListPanelsTest, TenThousandRowsMakeNoWidgetsAndReadNoFiles) {
    QListView& view = form->Panels().View(ListKind::Current);
    const auto widgetsBefore = form->findChildren<QWidget*>().size();
    TRowPictures& pictures = form->Panels().Pictures();

    std::vector<model::EntryRow> rows(10000);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].entry = Entry(1, "f" + std::to_string(i) + ".gif", "/nonexistent/f" + std::to_string(i) + ".gif");
        rows[i].caption = rows[i].entry.Title + "\r\n12K    待发送";
    }
    const auto touchesBefore = pictures.DiskTouches();
    form->Views().ViewRebuilt(ListKind::Current, rows);
    Flush();
    EXPECT_EQ(form->Panels().Model(ListKind::Current).Count(), 10000);
    EXPECT_EQ(pictures.DiskTouches(), touchesBefore);
    EXPECT_EQ(form->findChildren<QWidget*>().size(), widgetsBefore);

    // Painting looks at the visible rows only, once; a repaint reads nothing.
    form->show();
    Flush();
    view.viewport()->grab();
    const auto afterFirstPaint = pictures.DiskTouches();
    EXPECT_LE(afterFirstPaint - touchesBefore, 100u);
    view.viewport()->grab();
    EXPECT_EQ(pictures.DiskTouches(), afterFirstPaint);
}

}  // namespace
}  // namespace tavrin::ui::testing
