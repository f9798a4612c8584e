#pragma once
// The PIN prompt a Bluetooth pairing falls back to when the application
// gives no PIN itself: fixed border, on top, centred on the desktop, client
// area 393 x 175. OK (default) accepts, Cancel refuses.
#include <QDialog>
#include <QString>

class QLineEdit;

namespace tavrin::ui {

class TfmRequestPIN : public QDialog {
    Q_OBJECT
public:
    explicit TfmRequestPIN(QWidget* parent = nullptr);
    // The text of edPIN.
    QString PIN() const;

private:
    QLineEdit* edPIN_;
};

}  // namespace tavrin::ui
