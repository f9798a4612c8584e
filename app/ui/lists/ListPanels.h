#pragma once
// The accordion of the three entry panels: current ("待发送"), history
// ("已发送") and recycle ("回收站"). Each panel is a 20-pixel header button
// over its list view; the expanded panel gets the room that is left, the
// other two show only their header.
#include <QWidget>

#include <array>
#include <string>

#include "app/model/ListViews.h"
#include "app/ui/lists/RowPictures.h"

class QPushButton;

namespace tavrin::ui {

class TEntryListView;
class TFileListModel;
class TEntryRowDelegate;

class TListPanels : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 20;

    explicit TListPanels(QWidget* parent = nullptr);
    ~TListPanels() override;

    // Expands panel n (1 current, 2 history, 3 recycle) to `height`; the
    // others shrink to their header. Makes n the active list.
    void Expand(int n, int height);
    int Active() const { return active_; }
    // The panel whose height is not the header's, or 0.
    int Expanded() const;
    // Whether `list`'s panel is the expanded one.
    bool IsExpanded(model::ListKind list) const { return Expanded() == static_cast<int>(list) + 1; }
    int PanelHeight(int n) const;

    TEntryListView& View(model::ListKind list);
    TFileListModel& Model(model::ListKind list);
    QPushButton& Header(model::ListKind list);
    TRowPictures& Pictures() { return pictures_; }

    // ---- what the lists report, applied on the GUI thread ----
    void ApplyRebuilt(model::ListKind list, std::vector<model::PackedRow> rows);
    void ApplyAppended(model::ListKind list, model::PackedRow row);
    void ApplyRemoved(model::ListKind list, int row);
    void ApplyCleared(model::ListKind list);
    void ApplyCurrentRowUpdated(int index, model::PackedRow row);
    void ApplyHeaderCaptions(const std::string& current, const std::string& history,
                             const std::string& recycle);

    // Select every row of `list` after its next rebuild (select all runs a
    // rebuild first, which arrives queued).
    void SelectAllAfterRebuild(model::ListKind list);

signals:
    // A header was clicked (1, 2 or 3).
    void HeaderClicked(int n);
    // The rows of a list were replaced.
    void Rebuilt(model::ListKind list);
    // Expand ran: panel n is the expanded one now (0: none is).
    void ExpandedChanged(int n);

private:
    struct Panel {
        QWidget* frame = nullptr;
        QPushButton* header = nullptr;
        TEntryListView* view = nullptr;
        TFileListModel* model = nullptr;
        bool selectAllPending = false;
    };
    Panel& P(model::ListKind list) { return panels_[static_cast<std::size_t>(list)]; }

    TRowPictures pictures_;
    TEntryRowDelegate* delegate_ = nullptr;
    std::array<Panel, 3> panels_;
    int active_ = 1;
};

}  // namespace tavrin::ui
