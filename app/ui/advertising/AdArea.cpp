#include "app/ui/advertising/AdArea.h"

#include <QEvent>
#include <QLayout>

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/ui/advertising/AdMovie.h"
#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {

namespace {
// Room left of the area for the logo and the program name, and right of it
// for the four title buttons.
constexpr int kLeft = 330;
constexpr int kRight = 90;
}  // namespace

TAdArea::TAdArea(QWidget& strip) : QWidget(&strip), strip_(strip) {
    setObjectName(QStringLiteral("adArea"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(6);
    for (int i = 0; i < kBanners; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("btn_bannar%1").arg(i + 1));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton { color: #fff6c8; border: none; font-size: 13px; }"
                                        "QToolButton:hover { text-decoration: underline; }"));
        b->hide();
        connect(b, &QToolButton::clicked, this, [this, b] {
            if (open_) open_(b->toolTip());
        });
        banners_[static_cast<std::size_t>(i)] = b;
        row->addWidget(b);
    }
    row->addSpacing(10);
    ShockwaveFlash1 = new QLabel(this);
    ShockwaveFlash1->setObjectName(QStringLiteral("ShockwaveFlash1"));
    ShockwaveFlash1->setAccessibleName(QStringLiteral("广告"));
    ShockwaveFlash1->setFixedSize(kPictureWidth, kPictureHeight);
    ShockwaveFlash1->hide();
    row->addWidget(ShockwaveFlash1);
    Image21 = new QLabel(this);
    Image21->setObjectName(QStringLiteral("Image21"));
    Image21->setAccessibleName(QStringLiteral("广告"));
    Image21->setFixedSize(kPictureWidth, kPictureHeight);
    Image21->setPixmap(SvgPixmap(QStringLiteral("ad_still"), QSize(kPictureWidth, kPictureHeight), devicePixelRatioF()));
    row->addWidget(Image21);
    strip_.installEventFilter(this);
    Place();
    show();
}

QToolButton* TAdArea::Banner(int number) const {
    if (number < 1 || number > kBanners) return nullptr;
    return banners_[static_cast<std::size_t>(number - 1)];
}

void TAdArea::SetBanner(int number, const QString& caption, const QString& address) {
    QToolButton* b = Banner(number);
    if (b == nullptr) return;
    b->setText(caption);
    b->setToolTip(address);
    // A picture-less button is named by its caption.
    b->setAccessibleName(caption);
}

void TAdArea::RevealBanners() {
    for (QToolButton* b : banners_) {
        if (b->isHidden() && !b->text().isEmpty() && !b->toolTip().isEmpty()) b->show();
    }
    Place();
}

void TAdArea::ShowStill() {
    ShockwaveFlash1->hide();
    Image21->show();
}

bool TAdArea::PlayMovie(const QString& path) {
    if (!PlayPictureFile(*ShockwaveFlash1, path)) return false;
    ShockwaveFlash1->show();
    Image21->hide();
    return true;
}

// Only as wide as what shows, against the title buttons, so the rest of the
// strip still drags and maximises the window.
void TAdArea::Place() {
    layout()->activate();
    const int room = std::max(0, strip_.width() - kLeft - kRight);
    const int w = std::min(room, sizeHint().width());
    setGeometry(strip_.width() - kRight - w, 0, w, strip_.height());
}

bool TAdArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &strip_ && event->type() == QEvent::Resize) Place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavrin::ui
