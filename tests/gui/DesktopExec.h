#pragma once
// A desktop entry's Exec value turned into an argument vector the way a
// desktop does it (the freedesktop.org desktop entry rules, "The Exec key"): string
// escapes first, then arguments split at blanks outside double quotes, "\"
// inside quotes escaping ", `, $ and \, then the field codes: "%%" is "%"
// and "%u" the address.
#include <QString>
#include <QStringList>

namespace tavrin::ui::test {

inline QStringList SplitDesktopExec(const QString& value, const QString& url) {
    QString text;  // after the string escapes
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        text += next == QLatin1Char('s')   ? QChar(' ')
                : next == QLatin1Char('n') ? QChar('\n')
                : next == QLatin1Char('t') ? QChar('\t')
                : next == QLatin1Char('r') ? QChar('\r')
                                           : next;
    }
    QStringList args;
    QString current;
    bool inArgument = false, quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size() &&
                       QStringLiteral("\"`$\\").contains(text[i + 1])) {
                current += text[++i];
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (inArgument) args << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args << current;
    for (QString& arg : args) {
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg[i] == QLatin1Char('%') && i + 1 < arg.size()) {
                const QChar code = arg[++i];
                if (code == QLatin1Char('%')) expanded += QLatin1Char('%');
                else if (code == QLatin1Char('u')) expanded += url;
                continue;  // other field codes expand to nothing here
            }
            expanded += arg[i];
        }
        arg = expanded;
    }
    return args;
}

// The value of `key` in a desktop entry's text (the first such line).
inline QString DesktopEntryValue(const QByteArray& entry, const QByteArray& key) {
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith(key + '=')) return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

}  // namespace tavrin::ui::test
