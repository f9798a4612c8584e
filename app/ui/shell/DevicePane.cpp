/*
 * Builds a fixed-height strip of three mode buttons above a stacked widget that holds one
 * placeholder page per mode. Pages and buttons_ are both indexed by mode, while kButtonOrder only
 * sets where each button sits in the strip. A click only emits ModeClicked; the page and the
 * pressed look change when someone calls SetMode.
 */
#include "app/ui/shell/DevicePane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrin::ui {
namespace {

struct PageText {
    const char* button;
    const char* buttonName;
    const char* pageName;
    const char* placeholder;
};
// Buttons left to right: data line, Bluetooth, resources; the pages are
// indexed by mode.
constexpr PageText kModes[3] = {
    {"蓝牙下载", "btn_bluetooth", "ts_bluetooth", "蓝牙手机"},
    {"数据线下载", "btn_dataline", "ts_dataline", "数据线 / 读卡器"},
    {"::资源", "btn_resource", "ts_resource", "资源分类"},
};
// Data line sits leftmost although Bluetooth is mode 0. Reordering this array moves buttons
// without touching any mode index.
constexpr int kButtonOrder[3] = {TDevicePane::kDataLine, TDevicePane::kBluetooth,
                                 TDevicePane::kResource};

}  // namespace

TDevicePane::TDevicePane(QWidget* parent) : QWidget(parent) {
    setObjectName("pnl_dev");
    setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* strip = new QWidget(this);
    strip->setObjectName("pnl_devButtons");
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setFixedHeight(24);
    auto* h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    pages_ = new QStackedWidget(this);
    for (int m = 0; m < 3; ++m) {
        auto* page = new QWidget(pages_);
        page->setObjectName(kModes[m].pageName);
        auto* pl = new QVBoxLayout(page);
        auto* label = new QLabel(QString::fromUtf8(kModes[m].placeholder), page);
        label->setObjectName("lbl_placeholder");
        label->setAlignment(Qt::AlignCenter);
        pl->addWidget(label);
        // Pages are added in loop order, so the stack index equals the mode.
        pages_->addWidget(page);
    }
    for (int m : kButtonOrder) {
        auto* b = new QPushButton(QString::fromUtf8(kModes[m].button), strip);
        b->setObjectName(kModes[m].buttonName);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(24);
        buttons_[m] = b;
        h->addWidget(b, 1);
        connect(b, &QPushButton::clicked, this, [this, m] { emit ModeClicked(m); });
    }
    v->addWidget(strip);
    v->addWidget(pages_, 1);
    // Sets the starting state, so a page and one pressed button show before any click.
    SetMode(kBluetooth);
}

void TDevicePane::SetMode(int mode) {
    // Out-of-range modes are ignored and leave the state as it was.
    if (mode < 0 || mode > 2) return;
    mode_ = mode;
    pages_->setCurrentIndex(mode);
    for (int m = 0; m < 3; ++m) {
        buttons_[m]->setProperty("down", m == mode);
        // Re-polishing makes style sheet rules on the "down" property apply to the changed value.
        buttons_[m]->style()->unpolish(buttons_[m]);
        buttons_[m]->style()->polish(buttons_[m]);
    }
}

// Clamped rather than checked: Page(7) gives the resource page and Page(-1) the Bluetooth page.
QWidget& TDevicePane::Page(int mode) { return *pages_->widget(std::clamp(mode, 0, 2)); }
QPushButton& TDevicePane::Button(int mode) { return *buttons_[std::clamp(mode, 0, 2)]; }

}  // namespace tavrin::ui
