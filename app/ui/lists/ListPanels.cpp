/*
 * Builds a vertical accordion of three panels, each a header button over a list view with its own
 * model, and all three views share one row delegate. A header click only emits HeaderClicked with
 * the 1-based panel number. The owner answers by calling Expand, which sizes the frames and shows
 * or hides the views. The Apply methods pass list updates to the model of the right panel.
 * ApplyRebuilt also starts a new picture generation and runs a pending select-all.
 */
#include "app/ui/lists/ListPanels.h"

#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ui/lists/EntryListView.h"
#include "app/ui/lists/EntryRowDelegate.h"
#include "app/ui/lists/FileListModel.h"

namespace tavrin::ui {
namespace {

using model::ListKind;

// The four tables are indexed by panel position 0 to 2, the same index P uses for a ListKind.
constexpr std::array<const char*, 3> kHeaderNames = {"btn_current", "btn_history", "btn_huishou"};
constexpr std::array<const char*, 3> kPanelNames = {"pnl_current", "pnl_history", "pnl_huishou"};
constexpr std::array<const char*, 3> kViewCaptions = {"待发送", "已发送", "回收站"};
constexpr std::array<const char*, 3> kViewNames = {"lv_currentFileList", "lv_historyFileList",
                                                   "lv_huishouFilelist"};
constexpr std::array<const char*, 3> kInitialCaptions = {"待发送  ::", "已发送  ::", "回收站  ::"};

// Turns a 1-based panel number into its ListKind: 1 gives the kind at index 0, the one P and
// IsExpanded treat as panel 1.
ListKind KindOf(int n) { return static_cast<ListKind>(n - 1); }

}  // namespace

TListPanels::TListPanels(QWidget* parent) : QWidget(parent) {
    setObjectName("pnl_lists");
    // Built once over pictures_ and set on all three views below, so the three lists draw from one
    // picture cache.
    delegate_ = new TEntryRowDelegate(pictures_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        Panel& p = panels_[static_cast<std::size_t>(i)];
        p.frame = new QWidget(this);
        p.frame->setObjectName(kPanelNames[static_cast<std::size_t>(i)]);
        auto* v = new QVBoxLayout(p.frame);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        p.header = new QPushButton(QString::fromUtf8(kInitialCaptions[static_cast<std::size_t>(i)]),
                                   p.frame);
        p.header->setObjectName(kHeaderNames[static_cast<std::size_t>(i)]);
        p.header->setFixedHeight(kHeaderHeight);
        p.header->setFocusPolicy(Qt::NoFocus);
        p.header->setCursor(Qt::PointingHandCursor);
        p.model = new TFileListModel(this);
        p.view = new TEntryListView(p.frame);
        p.view->setObjectName(kViewNames[static_cast<std::size_t>(i)]);
        // Screen readers name a list by the caption of its header.
        p.view->setAccessibleName(QString::fromUtf8(kViewCaptions[static_cast<std::size_t>(i)]));
        p.view->setModel(p.model);
        p.view->setItemDelegate(delegate_);
        v->addWidget(p.header);
        v->addWidget(p.view, 1);
        // Every panel starts collapsed to its header with its view hidden, so Expanded() reports 0
        // until the first Expand, although active_ starts at 1.
        p.frame->setFixedHeight(kHeaderHeight);
        p.view->hide();
        layout->addWidget(p.frame);
        // i is captured by value, and the signal carries it 1-based.
        connect(p.header, &QPushButton::clicked, this, [this, i] { emit HeaderClicked(i + 1); });
    }
    // The stretch takes the height the frames leave free, which keeps collapsed headers packed at
    // the top.
    layout->addStretch(1);
}

TListPanels::~TListPanels() = default;

void TListPanels::Expand(int n, int height) {
    // Numbers outside 1 to 3 change nothing and emit nothing.
    if (n < 1 || n > 3) return;
    for (int i = 1; i <= 3; ++i) {
        Panel& p = P(KindOf(i));
        const bool chosen = i == n;
        // The expanded panel never gets less than its header.
        p.frame->setFixedHeight(chosen ? std::max(height, kHeaderHeight) : kHeaderHeight);
        // A height at or below the header's leaves the view hidden. For example, Expand(2, 15)
        // fixes all three frames at 20, so Expanded() and the emitted value are 0 while active_
        // still becomes 2.
        p.view->setVisible(chosen && height > kHeaderHeight);
        p.header->setProperty("active", chosen);
        // Unpolish and polish re-run the style sheet, so selectors on the "active" property pick
        // up the new value.
        p.header->style()->unpolish(p.header);
        p.header->style()->polish(p.header);
    }
    active_ = n;
    emit ExpandedChanged(Expanded());
}

int TListPanels::Expanded() const {
    for (int i = 0; i < 3; ++i)
        if (panels_[static_cast<std::size_t>(i)].frame->maximumHeight() != kHeaderHeight) return i + 1;
    return 0;
}

int TListPanels::PanelHeight(int n) const {
    if (n < 1 || n > 3) return 0;
    return panels_[static_cast<std::size_t>(n - 1)].frame->maximumHeight();
}

TEntryListView& TListPanels::View(ListKind list) { return *P(list).view; }
TFileListModel& TListPanels::Model(ListKind list) { return *P(list).model; }
QPushButton& TListPanels::Header(ListKind list) { return *P(list).header; }

void TListPanels::ApplyRebuilt(ListKind list, std::vector<model::PackedRow> rows) {
    Panel& p = P(list);
    // The generation moves before the rows go in, so each cached thumbnail is checked against its
    // file once when the new rows paint.
    pictures_.NewGeneration();
    p.model->ResetPacked(std::move(rows));
    // Select-all waits for this rebuild so that it covers the new rows. The flag is cleared first,
    // so it fires once per request.
    if (p.selectAllPending) {
        p.selectAllPending = false;
        p.view->selectAll();
    }
    emit Rebuilt(list);
}

void TListPanels::ApplyAppended(ListKind list, model::PackedRow row) {
    P(list).model->AppendPacked(std::move(row));
}

void TListPanels::ApplyRemoved(ListKind list, int row) { P(list).model->Remove(row); }

void TListPanels::ApplyCleared(ListKind list) { P(list).model->Clear(); }

void TListPanels::ApplyCurrentRowUpdated(int index, model::PackedRow row) {
    P(ListKind::Current).model->UpdatePacked(index, std::move(row));
}

void TListPanels::ApplyHeaderCaptions(const std::string& current, const std::string& history,
                                      const std::string& recycle) {
    P(ListKind::Current).header->setText(QString::fromStdString(current));
    P(ListKind::History).header->setText(QString::fromStdString(history));
    P(ListKind::Recycle).header->setText(QString::fromStdString(recycle));
}

void TListPanels::SelectAllAfterRebuild(ListKind list) { P(list).selectAllPending = true; }

}  // namespace tavrin::ui
