#pragma once
// A shown window's layout checked by geometry, at whatever scale the
// desktop runs: every visible label and button has room for its whole text
// (measured with the font it draws with), no visible control covers a
// sibling or sticks out of its parent, a line edit or combo box is tall
// enough for a line of its font, and every picture on a label or button has
// as many pixels as the screen shows of it (a picture made for 100 % is
// blurred at 200 %). Each fault is one line naming the control.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::ui::testing {

// A text may reach this far past its room: antialiased edges, rounding.
constexpr qreal kTextSlack = 1.0;

// "Class objectName" from the window down to `w`.
inline std::string WidgetPath(const QWidget* w) {
    std::string path;
    for (const QWidget* p = w; p != nullptr; p = p->isWindow() ? nullptr : p->parentWidget()) {
        std::string part = p->metaObject()->className();
        if (!p->objectName().isEmpty()) part += "#" + p->objectName().toStdString();
        path = path.empty() ? part : part + " > " + path;
    }
    return path;
}

// What a button or label shows of a caption with mnemonics: "&&" is "&",
// a single "&" underlines the next letter.
inline QString WithoutMnemonics(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

class LayoutCheck {
public:
    std::vector<std::string> faults;

    // Checks `window` and everything visible in it.
    void Window(const QWidget& window) { Walk(window); }

private:
    void Fault(const QWidget* w, const std::string& what) { faults.push_back(WidgetPath(w) + ": " + what); }

    static bool Internal(const QWidget* w) { return w->objectName().startsWith(QLatin1String("qt_")); }

    void Walk(const QWidget& parent) {
        std::vector<const QWidget*> shown;
        for (QObject* o : parent.children()) {
            const auto* w = qobject_cast<const QWidget*>(o);
            if (w == nullptr || w->isWindow() || !w->isVisible()) continue;
            shown.push_back(w);
        }
        // A scroll area's viewport shows part of larger contents; its own
        // parts (bars, corner) are the style's business.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent.parentWidget());
        const bool viewport = area != nullptr && area->viewport() == &parent;
        const bool scrollArea = qobject_cast<const QAbstractScrollArea*>(&parent) != nullptr;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QWidget* a = shown[i];
            if (!viewport && !scrollArea && !Internal(a) && !parent.rect().contains(a->geometry()))
                Fault(a, "sticks out of its parent: " + Text(a->geometry()) + " in " + Text(parent.rect()));
            for (std::size_t j = i + 1; j < shown.size() && !viewport && !scrollArea; ++j) {
                const QWidget* b = shown[j];
                if (Internal(a) || Internal(b)) continue;
                if (a->geometry().intersects(b->geometry()))
                    Fault(a, "covers its sibling " + WidgetPath(b) + ": " + Text(a->geometry()) + " and " +
                                 Text(b->geometry()));
            }
            Control(a);
            Walk(*a);
        }
    }

    static std::string Text(const QRect& r) {
        std::ostringstream out;
        out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
        return out.str();
    }
    static std::string Text(const QRectF& r) {
        std::ostringstream out;
        out << r.width() << "x" << r.height();
        return out.str();
    }

    // `text` drawn with `w`'s font needs no more than `room`.
    void TextFits(const QWidget* w, const QRect& room, const QString& text, bool wrap, qreal extraWidth = 0) {
        if (text.trimmed().isEmpty()) return;
        const QFontMetricsF fm(w->font());
        const int flags = Qt::TextExpandTabs | (wrap ? Qt::TextWordWrap : 0);
        QRectF need = fm.boundingRect(QRectF(0, 0, wrap ? room.width() : 1e6, 1e6), flags, text);
        need.setWidth(need.width() + extraWidth);
        if (need.width() > room.width() + kTextSlack || need.height() > room.height() + kTextSlack)
            Fault(w, "text \"" + text.toStdString() + "\" needs " + Text(need) + " but has " + Text(room));
    }

    // A picture that is drawn `shown` big (logical pixels) has
    // `pixels` device pixels.
    void Sharp(const QWidget* w, QSizeF shown, QSize pixels, const char* what) {
        const qreal dpr = w->devicePixelRatioF();
        const QSizeF need = shown * dpr;
        if (pixels.width() + 0.5 < need.width() || pixels.height() + 0.5 < need.height()) {
            std::ostringstream out;
            out << what << " has " << pixels.width() << "x" << pixels.height() << " pixels for "
                << need.width() << "x" << need.height() << " on the screen (scale " << dpr << ")";
            Fault(w, out.str());
        }
    }

    void Control(const QWidget* w) {
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QPixmap pixmap = label->pixmap();
            const QMovie* movie = label->movie();
            if (!pixmap.isNull()) {
                const QSizeF shown = label->hasScaledContents() ? QSizeF(label->contentsRect().size())
                                                                : pixmap.deviceIndependentSize();
                Sharp(w, shown, pixmap.size(), "its picture");
            } else if (movie != nullptr && !movie->currentPixmap().isNull()) {
                const QPixmap frame = movie->currentPixmap();
                const QSizeF shown = label->hasScaledContents() ? QSizeF(label->contentsRect().size())
                                                                : frame.deviceIndependentSize();
                Sharp(w, shown, frame.size(), "its animation");
            } else {
                QString text = label->text();
                if (label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
                    QTextDocument doc;
                    doc.setHtml(text);
                    text = doc.toPlainText();
                }
                const int m = label->margin();
                QRect room = label->contentsRect().adjusted(m, m, -m, -m);
                if (label->indent() > 0) room.adjust(label->indent(), 0, 0, 0);
                TextFits(w, room, WithoutMnemonics(text), label->wordWrap());
            }
            return;
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            const QIcon icon = button->icon();
            if (!icon.isNull() && !button->iconSize().isEmpty()) {
                const QSize size = button->iconSize();
                const QPixmap pm = icon.pixmap(size, button->devicePixelRatioF());
                // An icon is drawn at most as big as its picture allows.
                Sharp(w, QSizeF(size), pm.size(), "its icon");
            }
            ButtonText(button);
            return;
        }
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            QStyleOptionFrame opt;
            opt.initFrom(edit);
            opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
            const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
            LineHeight(w, room);
            return;
        }
        if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = combo->isEditable();
            opt.frame = combo->hasFrame();
            const QRect room =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
            LineHeight(w, room);
        }
    }

    void LineHeight(const QWidget* w, const QRect& room) {
        const qreal line = QFontMetricsF(w->font()).height();
        if (line > room.height() + kTextSlack) {
            std::ostringstream out;
            out << "a line of its font is " << line << " high but it has " << room.height();
            Fault(w, out.str());
        }
    }

    void ButtonText(const QAbstractButton* button) {
        const QString text = WithoutMnemonics(button->text());
        if (text.trimmed().isEmpty()) return;
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        const bool icon = !button->icon().isNull();
        const qreal iconRoom = icon ? button->iconSize().width() + 4 : 0;
        if (const auto* push = qobject_cast<const QPushButton*>(button)) {
            if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
            if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
            TextFits(button, room, text, false, iconRoom);
        } else if (qobject_cast<const QCheckBox*>(button) != nullptr) {
            const QRect room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, button);
            TextFits(button, room, text, false, iconRoom);
        } else if (qobject_cast<const QRadioButton*>(button) != nullptr) {
            const QRect room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, button);
            TextFits(button, room, text, false, iconRoom);
        } else if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
            // An icon-only tool button shows its text only without an icon.
            if (icon && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
            TextFits(button, button->rect(), text, false,
                     tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? iconRoom : 0);
        }
    }
};

// The faults one a line, for a test's message.
inline std::string FaultLines(const std::vector<std::string>& faults) {
    std::string out;
    for (const std::string& f : faults) out += "\n  " + f;
    return out;
}

// The faults of `window`.
inline std::vector<std::string> LayoutFaults(const QWidget& window) {
    LayoutCheck check;
    check.Window(window);
    return check.faults;
}

}  // namespace tavrin::ui::testing
