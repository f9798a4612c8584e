// The PIN prompt of a Bluetooth pairing.
#include "app/ui/bluetooth/RequestPINForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/ui/shell/Pictures.h"

namespace tavrin::ui {

// Places every child by absolute geometry inside the fixed 393 x 175 client area, with no layouts.
// The right and bottom positions are derived from that size with a 12-pixel margin.
TfmRequestPIN::TfmRequestPIN(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmRequestPIN"));
    setWindowTitle(QStringLiteral("Bluetooth Device Authentication Request"));
    setFixedSize(393, 175);

    auto* title = new QLabel(QStringLiteral("Bluetooth Device Authentication request"), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setGeometry(12, 10, 330, 20);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgLock"));
    // A small padlock, drawn for the screen's scale.
    picture->setPixmap(SvgPixmap(QStringLiteral("lock"), QSize(24, 24), devicePixelRatioF()));
    // Right-aligned padlock: 393 - 12 - 24 = 357.
    picture->setGeometry(393 - 12 - 24, 8, 24, 24);

    auto* text = new QLabel(QStringLiteral("Bluetooth Device requare authentication. Please enter PIN and press OK. "
                                           "If you do not want authenticate this device just press Cancel."),
                            this);
    text->setObjectName(QStringLiteral("lbText"));
    text->setWordWrap(true);
    text->setGeometry(12, 38, 369, 48);

    auto* pinLabel = new QLabel(QStringLiteral("PIN:"), this);
    pinLabel->setGeometry(12, 98, 40, 22);
    edPIN_ = new QLineEdit(this);
    edPIN_->setObjectName(QStringLiteral("edPIN"));
    edPIN_->setGeometry(56, 98, 325, 22);
    pinLabel->setBuddy(edPIN_);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    // OK sits at x = 393 - 12 - 160 - 8 = 213 and Cancel at 301, both at y = 175 - 12 - 26 = 137.
    // This leaves an 8-pixel gap between two 80-pixel buttons.
    ok->setGeometry(393 - 12 - 2 * 80 - 8, 175 - 12 - 26, 80, 26);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    // Cancel never becomes the default when it has focus, so Enter always goes to OK.
    cancel->setAutoDefault(false);
    cancel->setGeometry(393 - 12 - 80, 175 - 12 - 26, 80, 26);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Centred on the desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Subtracts half the window's size from the centre of the primary screen's available area.
        // Without a primary screen, the window keeps its default position.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    edPIN_->setFocus();
}

// Returns the text as typed, untrimmed and possibly empty.
QString TfmRequestPIN::PIN() const { return edPIN_->text(); }

}  // namespace tavrin::ui
