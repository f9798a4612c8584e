#pragma once
// The readable type name of a file, as the properties dialog shows it.
#include <QString>

namespace tavrin::ui {

inline constexpr const char* kUnknownFileType = "未知文件类型";

// The MIME database's comment for the type the extension of `path` names
// (in the language of the default locale); for an extension only our phone
// package knows, its comment; otherwise "未知文件类型". Only the name is
// looked at: the file need not exist.
QString FileTypeName(const QString& path);

}  // namespace tavrin::ui
