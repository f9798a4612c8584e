/*
 * Builds the Bluetooth page: the device list, a scan picture with a status caption and a small
 * progress bar, the lock box with the locked key beside it, and the scan and send buttons.
 * TDeviceListModel holds the device items plus percentages keyed by address, which
 * DeviceRowDelegate paints at a row's right end. The page decides nothing itself: it emits signals
 * for the buttons, the lock box and double clicks. The controller answers with ShowLocked,
 * ShowUnlocked or SetLockBoxChecked, which set the box without asking again.
 */
#include "app/ui/bluetooth/BluetoothPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {
namespace {

// Used for both the painted device picture and the view's icon size; a 40-pixel row leaves 2
// pixels above and below it.
constexpr int kIconSize = 36;
constexpr int kRowHeight = 40;

QString Caption(const model::DeviceItem& item) { return QString::fromStdString(item.caption); }

// Rows alternate white and $EBEBEB from the first row (white); each shows
// its kind picture and the two-line caption (name, address).
class DeviceRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        // Colour by row index, so row 0 is white, row 1 grey, and the stripes stay put when the
        // list is replaced.
        QColor background = index.row() % 2 == 0 ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xEB, 0xEB, 0xEB);
        if (selected) background = option.palette.color(QPalette::Active, QPalette::Highlight);
        painter->fillRect(r, background);
        const int icon = index.data(Qt::UserRole).toInt();
        // The painted device's pixel ratio goes to SvgPixmap; with no device, 1.0 is used.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap picture = SvgPixmap(QStringLiteral("dev%1").arg(icon), QSize(kIconSize, kIconSize), dpr);
        const QRect iconRect(r.left() + 2, r.top() + (r.height() - kIconSize) / 2, kIconSize, kIconSize);
        painter->drawPixmap(iconRect, picture);
        // A caption's lines are separated by CR LF; they are rejoined with LF for drawText.
        QStringList lines = index.data(Qt::DisplayRole).toString().split(QStringLiteral("\r\n"));
        painter->setPen(selected ? option.palette.color(QPalette::Active, QPalette::HighlightedText) : QColor(Qt::black));
        // For a 200-pixel row at x 0, the icon spans x 2 to 37 and the text box x 43 to 196.
        const QRect text(iconRect.right() + 6, r.top() + 2, r.width() - kIconSize - 10, r.height() - 4);
        // A long name ends in "…" instead of being cut at the row's edge.
        // A phone taking files in a run to several phones: its percentage
        // at the row's right end.
        const int percent = index.data(TDeviceListModel::kPercentRole).toInt();
        QRect textRect = text;
        // A value of -1 from PercentOf means there is no entry for this device, so no column is
        // reserved.
        if (percent >= 0) {
            const QString shown = QStringLiteral("%1%").arg(percent);
            // The room is sized on "100%", so the column and the end of the name stay put as the
            // percentage grows.
            const int width = option.fontMetrics.horizontalAdvance(QStringLiteral("100%")) + 4;
            painter->drawText(QRect(text.right() - width, text.top(), width, text.height()),
                              Qt::AlignRight | Qt::AlignVCenter, shown);
            textRect.setRight(text.right() - width - 4);
        }
        // Each line is elided on its own, to the width left after any percentage column.
        for (QString& line : lines) line = option.fontMetrics.elidedText(line, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, lines.join(QLatin1Char('\n')));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Every row is 40 pixels high at the view's width, which matches the uniform item sizes
        // the view is told to assume.
        return {option.rect.width(), kRowHeight};
    }
};

}  // namespace

// A full reset drops the view's selection and current index; percentages are kept, since they are
// keyed by address, not by row.
void TDeviceListModel::SetDevices(std::vector<model::DeviceItem> items) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

const model::DeviceItem* TDeviceListModel::Item(int row) const {
    // Out-of-range rows, including -1 from an invalid index, give null, which data turns into an
    // empty QVariant.
    if (row < 0 || row >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<std::size_t>(row)];
}

void TDeviceListModel::SetPercent(const QString& address, int percent) {
    // A negative percentage removes the entry, so the row loses its column.
    if (percent < 0) {
        percents_.remove(address);
    } else {
        percents_.insert(address, percent);
    }
    for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
        // A row matches when its caption ends with the address, and every matching row is
        // refreshed. The accessible text carries the percentage too, so its role is signalled as
        // well.
        if (Caption(items_[static_cast<std::size_t>(row)]).endsWith(address)) {
            const QModelIndex at = index(row);
            emit dataChanged(at, at, {kPercentRole, Qt::AccessibleTextRole});
        }
    }
}

int TDeviceListModel::PercentOf(const model::DeviceItem& item) const {
    const QString caption = Caption(item);
    // The first address that ends the caption wins; if several match, iteration order decides.
    for (auto it = percents_.cbegin(); it != percents_.cend(); ++it) {
        if (caption.endsWith(it.key())) return it.value();
    }
    return -1;
}

int TDeviceListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant TDeviceListModel::data(const QModelIndex& index, int role) const {
    const model::DeviceItem* item = Item(index.row());
    if (item == nullptr) return {};
    switch (role) {
    case Qt::DisplayRole:
        return Caption(*item);
    case Qt::AccessibleTextRole: {
        // Assistive tools get one line: CR LF becomes a space, with " 42%" appended while a
        // percentage of 42 is set.
        QString text = Caption(*item).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        const int percent = PercentOf(*item);
        if (percent >= 0) text += QStringLiteral(" %1%").arg(percent);
        return text;
    }
    case Qt::UserRole:
        // The picture number the delegate turns into the dev<n> pixmap.
        return item->iconIndex;
    case kPercentRole:
        return PercentOf(*item);
    default:
        return {};
    }
}

TBluetoothPage::TBluetoothPage(QWidget* parent) : QWidget(parent) {
    setObjectName("ts_bluetooth_page");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    view_ = new QListView(this);
    view_->setObjectName("lv_BtDev");
    view_->setAccessibleName(QStringLiteral("蓝牙设备"));
    view_->setModel(&model_);
    // The view is the delegate's parent, so the delegate is deleted with it.
    view_->setItemDelegate(new DeviceRowDelegate(view_));
    // Several phones at once: Ctrl and Shift clicks, Shift with the arrows.
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setUniformItemSizes(true);
    view_->setIconSize(QSize(kIconSize, kIconSize));
    v->addWidget(view_, 1);

    auto* state = new QHBoxLayout;
    state->setSpacing(4);
    picture_ = new QLabel(this);
    picture_->setObjectName("Image34");
    picture_->setAccessibleName(QStringLiteral("扫描中"));
    picture_->setFixedSize(24, 24);
    state->addWidget(picture_);
    status_ = new QPushButton(QStringLiteral("扫描中"), this);
    status_->setObjectName("btn_Devstatus");
    status_->setFlat(true);
    status_->setFocusPolicy(Qt::NoFocus);
    status_->setStyleSheet(QStringLiteral("color: #800000;"));
    state->addWidget(status_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("RzProgressBar1");
    progress_->setAccessibleName(QStringLiteral("发送进度"));
    progress_->setFixedSize(25, 10);
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    // Hidden until a ShowProgress report; its range is a percentage.
    progress_->hide();
    state->addWidget(progress_);
    state->addStretch(1);
    v->addLayout(state);

    auto* lock = new QHBoxLayout;
    lockBox_ = new QCheckBox(QStringLiteral("锁定手机"), this);
    lockBox_->setObjectName("cb_lockDev");
    // Disabled until a row becomes current or selected, or the pointer enters it while a row is
    // selected.
    lockBox_->setEnabled(false);
    // The filter watches the pointer entering the box; see eventFilter.
    lockBox_->installEventFilter(this);
    lock->addWidget(lockBox_);
    lockLabel_ = new QPushButton(this);
    lockLabel_->setObjectName("lb_lockDev");
    lockLabel_->setFlat(true);
    lockLabel_->setAccessibleName(QStringLiteral("锁定的手机"));
    lockLabel_->setFocusPolicy(Qt::NoFocus);
    lockLabel_->hide();
    lock->addWidget(lockLabel_, 1);
    v->addLayout(lock);

    auto* buttons = new QHBoxLayout;
    scan_ = new QPushButton(QStringLiteral("扫 描"), this);
    scan_->setObjectName("btn_devScan");
    scan_->setToolTip(QStringLiteral("扫描周围的蓝牙设备"));
    // Both buttons start disabled; they are enabled through the controller's panel reports.
    scan_->setEnabled(false);
    send_ = new QPushButton(QStringLiteral("发 送"), this);
    send_->setObjectName("btn_devsend");
    send_->setToolTip(QStringLiteral("将待发送文件发送到选择的手机中"));
    send_->setEnabled(false);
    buttons->addWidget(scan_);
    buttons->addWidget(send_);
    v->addLayout(buttons);

    connect(scan_, &QPushButton::clicked, this, &TBluetoothPage::ScanClicked);
    connect(send_, &QPushButton::clicked, this, &TBluetoothPage::SendClicked);
    // The lock box decides nothing itself: the toggle sets its state. A
    // click and an assistive tool's Toggle action both come as toggled; the
    // page's own setting of the state does not ask again.
    connect(lockBox_, &QCheckBox::toggled, this, [this] {
        if (!settingLockBox_) emit LockToggleRequested();
    });
    // A double-clicked row asks for a lock toggle just as the box does.
    connect(view_, &QListView::doubleClicked, this, &TBluetoothPage::LockToggleRequested);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { lockBox_->setEnabled(true); });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (RowSelected()) lockBox_->setEnabled(true);
    });
    // Frame 1 is shown from the start, so the picture is never empty.
    ShowScanFrame(1);
}

bool TBluetoothPage::RowSelected() const { return !view_->selectionModel()->selectedRows().isEmpty(); }

QString TBluetoothPage::SelectedCaption() const {
    const QStringList captions = SelectedCaptions();
    return captions.isEmpty() ? QString() : captions.first();
}

QStringList TBluetoothPage::SelectedCaptions() const {
    QModelIndexList rows = view_->selectionModel()->selectedRows();
    // Selected rows come in selection order; sorting by row gives the captions top to bottom, so
    // SelectedCaption is the topmost selected row.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList captions;
    for (const QModelIndex& row : rows) captions << row.data(Qt::DisplayRole).toString();
    return captions;
}

void TBluetoothPage::ShowScanFrame(int frame) {
    // Only frames 1 to 8 exist; any other number is ignored.
    if (frame < 1 || frame > 8) return;
    QPixmap& picture = frames_[frame - 1];
    // Each frame is rendered once, at the pixel ratio of its first showing, and cached in frames_.
    if (picture.isNull()) picture = SvgPixmap(QStringLiteral("scan%1").arg(frame), QSize(24, 24), devicePixelRatioF());
    picture_->setPixmap(picture);
}

void TBluetoothPage::ShowLocked(const QString& key) {
    // Checked through SetLockBoxChecked, so no toggle request is sent back.
    SetLockBoxChecked(true);
    lockBox_->setEnabled(true);
    lockBox_->setText(QStringLiteral("解锁手机"));
    lockKey_ = key;
    lockLabel_->setAccessibleName(key);
    lockLabel_->show();
    ShowLockKey();
}

void TBluetoothPage::SetLockBoxChecked(bool checked) {
    // The flag is raised only around setChecked; the toggled handler runs inside that call, sees
    // the flag and emits nothing.
    settingLockBox_ = true;
    lockBox_->setChecked(checked);
    settingLockBox_ = false;
}

void TBluetoothPage::ShowLockKey() {
    QString shown = lockKey_;
    // Room is the label's content width less 8 pixels; before layout it can be zero or negative.
    const int room = lockLabel_->contentsRect().width() - 8;
    // Only a list of several keys is shortened; a single key, or a label with no room yet, is
    // shown whole.
    if (lockKey_.contains(QLatin1Char(',')) && room > 0) {
        shown = lockLabel_->fontMetrics().elidedText(lockKey_, Qt::ElideRight, room);
    }
    lockLabel_->setText(shown);
    // The full list becomes the tool tip only when the shown text was shortened.
    lockLabel_->setToolTip(shown == lockKey_ ? QString() : lockKey_);
}

void TBluetoothPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width changed, so a shortened list is elided again to the new room.
    if (lockLabel_->isVisible()) ShowLockKey();
}

void TBluetoothPage::ShowUnlocked(bool keepBoxEnabled) {
    SetLockBoxChecked(false);
    lockBox_->setText(QStringLiteral("锁定手机"));
    // With false, the box stays disabled until a selection, or pointing at it with a row selected,
    // enables it again.
    lockBox_->setEnabled(keepBoxEnabled);
    lockLabel_->setAccessibleName(QStringLiteral("锁定的手机"));
    lockLabel_->setToolTip(QString());
    lockKey_.clear();
    lockLabel_->hide();
}

bool TBluetoothPage::eventFilter(QObject* watched, QEvent* event) {
    // Pointing at the lock box: a selected row makes it usable; without one
    // an unchecked box is of no use.
    if (watched == lockBox_ && event->type() == QEvent::Enter) {
        if (RowSelected()) {
            lockBox_->setEnabled(true);
        } else if (!lockBox_->isChecked()) {
            lockBox_->setEnabled(false);
        }
    }
    // The event is never consumed here; the box handles it as usual.
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavrin::ui
