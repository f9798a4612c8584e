#pragma once
// The rows of one entry view as a Qt list model. The rows are the view's own
// copies (model::EntryRow) handed over by the lists; the model never reads
// the lists or the disk.
#include <QAbstractListModel>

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

    // Null when out of range.
    const model::EntryRow* Row(int row) const;
    int Count() const { return static_cast<int>(rows_.size()); }

    void Reset(std::vector<model::EntryRow> rows);
    void Append(model::EntryRow row);
    void Remove(int row);
    void Clear();
    // The entry and caption change; the check mark stays.
    void Update(int row, model::TFileInfo entry, std::string caption);

private:
    std::vector<model::EntryRow> rows_;
};

}  // namespace tavrin::ui
