#pragma once
// The rows of one entry view as a Qt list model. The rows are the view's own
// (model::PackedRow, handed over by the lists): each holds the line it was
// made of, shared with the list, so the model never reads the lists or the
// disk. The decoded entry and the caption are made when a row is asked for
// (painting, the actions), which keeps a view of 100,000 rows at 24 bytes
// per row; Qt's items are never made per row.
#include <QAbstractListModel>

#include <optional>
#include <vector>

#include "app/model/ListViews.h"

namespace tavrin::ui {

class TFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TFileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Row `row` decoded (its entry and caption); empty when out of range.
    std::optional<model::EntryRow> Row(int row) const;
    // The packed row; null when out of range.
    const model::PackedRow* Packed(int row) const;
    int Count() const { return static_cast<int>(rows_.size()); }

    void ResetPacked(std::vector<model::PackedRow> rows);
    void AppendPacked(model::PackedRow row);
    // Line and caption change; the check mark stays.
    void UpdatePacked(int row, model::PackedRow packed);
    // The same for decoded rows (packed on the way in).
    void Reset(const std::vector<model::EntryRow>& rows);
    void Append(const model::EntryRow& row);
    void Update(int row, model::TFileInfo entry, std::string caption);
    void Remove(int row);
    void Clear();

private:
    std::vector<model::PackedRow> rows_;
};

}  // namespace tavrin::ui
