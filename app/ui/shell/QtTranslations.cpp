#include "app/ui/shell/QtTranslations.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <initializer_list>

namespace tavrin::ui {
namespace {

QLocale Chinese() { return QLocale(QLocale::Chinese, QLocale::China); }

// Sets an environment variable for the lifetime of the object and puts
// back what was there before.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QByteArray& value)
        : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~TScopedEnv() {
        if (had_) qputenv(name_, saved_);
        else qunsetenv(name_);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray saved_;
    bool had_;
};

// Texts Qt's zh_CN catalogue lacks (Debian 12's Qt 6.4): the type names
// the file chooser gives folders, drives and links. It answers for these
// only; every other text goes on to Qt's catalogues.
class TQtCatalogueGaps : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        struct Text {
            const char* english;
            const char* chinese;
        };
        static constexpr Text kTexts[] = {
            {"Folder", "文件夹"}, {"File Folder", "文件夹"}, {"Drive", "驱动器"}, {"Shortcut", "快捷方式"}, {"Alias", "替身"},
        };
        for (const Text& t : kTexts)
            if (qstrcmp(source, t.english) == 0) return QString::fromUtf8(t.chinese);
        return {};
    }
};

}  // namespace

void UseChineseLocale() {
    {
        // Qt takes the system locale from these variables the first time it
        // is asked and keeps it; LC_ALL outranks every LC_* and LANG, and
        // LANGUAGE gives the list of UI languages.
        const TScopedEnv all("LC_ALL", "zh_CN.UTF-8");
        const TScopedEnv languages("LANGUAGE", "zh_CN");
        (void)QLocale::system();
    }
    QLocale::setDefault(Chinese());
}

bool InstallQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool all = true;
    for (const char* catalogue : {"qtbase", "qtwebengine"}) {
        const QString name = QStringLiteral("tavrin_qt_translator_") + QLatin1String(catalogue);
        if (app.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) continue;
        auto* translator = new QTranslator(&app);
        translator->setObjectName(name);
        if (!translator->load(Chinese(), QLatin1String(catalogue), QStringLiteral("_"), folder) ||
            !QCoreApplication::installTranslator(translator)) {
            delete translator;
            all = false;
        }
    }
    const QString gaps = QStringLiteral("tavrin_qt_translator_gaps");
    if (!app.findChild<QTranslator*>(gaps, Qt::FindDirectChildrenOnly)) {
        // The last installed is asked first: harmless, it knows only texts
        // Qt's catalogues lack.
        auto* translator = new TQtCatalogueGaps(&app);
        translator->setObjectName(gaps);
        QCoreApplication::installTranslator(translator);
    }
    return all;
}

}  // namespace tavrin::ui
