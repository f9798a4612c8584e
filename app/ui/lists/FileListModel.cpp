#include "app/ui/lists/FileListModel.h"

namespace tavrin::ui {

TFileListModel::TFileListModel(QObject* parent) : QAbstractListModel(parent) {}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    const model::EntryRow* row = Row(index.row());
    if (!row || !index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(row->caption).replace("\r\n", "\n");
    case Qt::AccessibleTextRole:
        return QString::fromStdString(row->caption).replace("\r\n", " ");
    default:
        return {};
    }
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

const model::EntryRow* TFileListModel::Row(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

void TFileListModel::Reset(std::vector<model::EntryRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TFileListModel::Append(model::EntryRow row) {
    beginInsertRows({}, Count(), Count());
    rows_.push_back(std::move(row));
    endInsertRows();
}

void TFileListModel::Remove(int row) {
    if (row < 0 || row >= Count()) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TFileListModel::Clear() {
    if (rows_.empty()) return;
    Reset({});
}

void TFileListModel::Update(int row, model::TFileInfo entry, std::string caption) {
    if (row < 0 || row >= Count()) return;
    auto& r = rows_[static_cast<std::size_t>(row)];
    r.entry = std::move(entry);
    r.caption = std::move(caption);
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

}  // namespace tavrin::ui
