#pragma once
// Opening files, folders and helper programs on the desktop. The window
// uses the system implementation; tests put a recorder in its place.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tavrin::ui {

class IDesktopLauncher {
public:
    virtual ~IDesktopLauncher() = default;
    // A file, folder or web address with the desktop's default handler.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // A helper program with its argument vector (never through a shell).
    virtual bool StartProgram(const QString& program, const QStringList& arguments) = 0;
};

class TSystemLauncher : public IDesktopLauncher {
public:
    bool OpenUrl(const QUrl& url) override;
    bool StartProgram(const QString& program, const QStringList& arguments) override;
};

}  // namespace tavrin::ui
