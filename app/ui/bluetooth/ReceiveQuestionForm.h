#pragma once
// The question before a file pushed from a phone is taken: "手机 %1 要发送
// 文件 %2（%3），是否接收？" with 是 and 否. 否 is the default (Enter, Escape
// and closing the window refuse too), and a question nobody answers within
// its time is 否.
#include <QDialog>
#include <QString>

class QPushButton;
class QTimer;

namespace tavrin::ui {

class TfmReceiveQuestion : public QDialog {
    Q_OBJECT
public:
    TfmReceiveQuestion(const QString& question, int timeoutSeconds, QWidget* parent = nullptr);

    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }

private:
    QPushButton* yes_;
    QPushButton* no_;
    QTimer* timeout_;
};

}  // namespace tavrin::ui
