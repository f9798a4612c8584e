#pragma once
// Our shared-mime-info package: phone file formats (themes, e-books,
// ringtones) that the system's MIME database does not know. The package is
// built into the program and installed into the user's MIME folder at
// start-up, so QMimeDatabase (and the file manager) learn the types; the
// file type lookup also reads the built-in text directly, so it works where
// the install or update-mime-database is not possible.
#include <QByteArray>
#include <QString>

#include <optional>

namespace tavrin::ui {

// The package text: the same bytes as app/mime/tavrin-phone.xml.
const QByteArray& PhoneMimePackage();

// File name of the package inside "<mime folder>/packages/".
inline constexpr const char* kPhoneMimePackageName = "tavrin-phone.xml";

// The comment our package gives for the extension of `path` (case ignored),
// in Chinese when `chinese`, else in English; nothing when the package does
// not name the extension.
std::optional<QString> PhoneMimeComment(const QString& path, bool chinese);

// "$XDG_DATA_HOME/mime" (default ~/.local/share/mime).
QString UserMimeFolder();

// Writes the package to `mimeFolder` + "/packages/tavrin-phone.xml" when it
// is absent or its content differs (an older version), through a temporary
// file and a rename, then starts `updateTool` (update-mime-database, when it
// is found on PATH) on `mimeFolder` without waiting for it. An empty
// `updateTool` skips that step. Returns true when the file was written;
// every failure is silent (the lookup falls back to the built-in text).
bool InstallPhoneMimePackage(const QString& mimeFolder, const QString& updateTool);
// The same into UserMimeFolder() with the tool found on PATH.
bool InstallPhoneMimePackage();

}  // namespace tavrin::ui
