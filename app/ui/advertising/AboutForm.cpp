#include "app/ui/advertising/AboutForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/ui/advertising/AdMovie.h"
#include "app/ui/shell/DesktopLauncher.h"
#include "app/ui/shell/Pictures.h"
#include "remote/AdLines.h"

namespace tavrin::ui {

namespace {

QPushButton* LinkButton(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; font-size: 13px; }"
                                    "QPushButton:hover { text-decoration: underline; }"));
    return b;
}

}  // namespace

TfrmAboutUs::TfrmAboutUs(IDesktopLauncher& launcher, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), launcher_(launcher) {
    setObjectName(QStringLiteral("frmAboutUs"));
    setWindowTitle(QStringLiteral("关于我们"));
    setFixedSize(kWidth, kHeight);
    setWindowOpacity(240.0 / 255.0);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAccessibleName(QStringLiteral("Tavrin"));
    Image1->setPixmap(SvgPixmap(QStringLiteral("app"), QSize(72, 72), devicePixelRatioF()));
    Image1->setGeometry(40, 50, 72, 72);
    Image1->installEventFilter(this);

    RzBmpButton2 = LinkButton(QStringLiteral("版本号  ") + QString::fromLatin1(remote::kProgramVersion.data(),
                                                                          static_cast<qsizetype>(remote::kProgramVersion.size())),
                              "RzBmpButton2", this);
    RzBmpButton2->setGeometry(140, 90, 200, 26);
    connect(RzBmpButton2, &QPushButton::clicked, this, &QWidget::close);

    btn_listDisplay = LinkButton(QStringLiteral("官方网站"), "btn_listDisplay", this);
    btn_listDisplay->setGeometry(90, 190, 100, 26);
    connect(btn_listDisplay, &QPushButton::clicked, this, [this] { OpenAndClose(site_); });

    RzBmpButton1 = LinkButton(QStringLiteral("免责声明"), "RzBmpButton1", this);
    RzBmpButton1->setGeometry(210, 190, 100, 26);
    connect(RzBmpButton1, &QPushButton::clicked, this, [this] { OpenAndClose(site_ + QStringLiteral("duty.html")); });
}

void TfrmAboutUs::ShowCentred(const QRect& desktop) {
    move(desktop.center() - QPoint(kWidth / 2, kHeight / 2));
    show();
    raise();
    activateWindow();
    setFocus();
}

void TfrmAboutUs::OpenAndClose(const QString& address) {
    OpenWebAddress(launcher_, address);
    close();
}

void TfrmAboutUs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x4a, 0x8f, 0xdc));
    g.setColorAt(1, QColor(0x1d, 0x4f, 0x8f));
    p.fillRect(rect(), g);
    p.setPen(QColor(255, 255, 255, 120));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont f = font();
    f.setPointSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(140, 40, 240, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tavrin手机平台"));
}

void TfrmAboutUs::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmAboutUs::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit closed();
}

bool TfrmAboutUs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavrin::ui
