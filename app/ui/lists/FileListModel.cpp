/*
 * Serves a flat Qt list model from a vector of packed rows that the model owns; captions and
 * decoded entries are made from a packed row only when data() or Row() asks for one. Every mutator
 * wraps its change to rows_ in the matching begin/end calls or in dataChanged, so attached views
 * stay in step. Row numbers out of range are ignored.
 */
#include "app/ui/lists/FileListModel.h"

#include <utility>

namespace tavrin::ui {

TFileListModel::TFileListModel(QObject* parent) : QAbstractListModel(parent) {}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would mean a child level, and a flat list has none.
    return parent.isValid() ? 0 : Count();
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    const model::PackedRow* row = Packed(index.row());
    if (!row || !index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The caption's two lines are split by CRLF; turning each into LF lets the display and the
        // tooltip show two lines.
        return QString::fromStdString(row->Caption()).replace("\r\n", "\n");
    case Qt::AccessibleTextRole:
        // For accessibility text the two lines are joined by a space instead.
        return QString::fromStdString(row->Caption()).replace("\r\n", " ");
    default:
        return {};
    }
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

const model::PackedRow* TFileListModel::Packed(int row) const {
    if (row < 0 || row >= Count()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

std::optional<model::EntryRow> TFileListModel::Row(int row) const {
    const model::PackedRow* packed = Packed(row);
    if (!packed) return std::nullopt;
    return packed->Unpacked();
}

void TFileListModel::ResetPacked(std::vector<model::PackedRow> rows) {
    beginResetModel();
    // The old rows go after the swap: the model is consistent at every point.
    rows_.swap(rows);
    endResetModel();
}

void TFileListModel::AppendPacked(model::PackedRow row) {
    // The new row's index is the current count, announced before the row exists.
    beginInsertRows({}, Count(), Count());
    rows_.push_back(std::move(row));
    endInsertRows();
}

void TFileListModel::UpdatePacked(int row, model::PackedRow packed) {
    if (row < 0 || row >= Count()) return;
    // Only line, extra and style are replaced; any other member of the stored row keeps its value.
    auto& r = rows_[static_cast<std::size_t>(row)];
    r.line = std::move(packed.line);
    r.extra = std::move(packed.extra);
    r.style = packed.style;
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void TFileListModel::Reset(const std::vector<model::EntryRow>& rows) {
    std::vector<model::PackedRow> packed;
    packed.reserve(rows.size());
    for (const model::EntryRow& r : rows) packed.push_back(model::PackedRow::Of(r));
    ResetPacked(std::move(packed));
}

void TFileListModel::Append(const model::EntryRow& row) { AppendPacked(model::PackedRow::Of(row)); }

void TFileListModel::Update(int row, model::TFileInfo entry, std::string caption) {
    UpdatePacked(row, model::PackedRow::Of({std::move(entry), std::move(caption), false}));
}

void TFileListModel::Remove(int row) {
    if (row < 0 || row >= Count()) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TFileListModel::Clear() {
    // An empty model skips the reset, so views get no needless reset signals.
    if (rows_.empty()) return;
    ResetPacked({});
}

}  // namespace tavrin::ui
