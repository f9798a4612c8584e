#pragma once
// Texts between the portable layers (UTF-8 std::string) and the widgets.
#include <QString>

#include <string>

namespace tavrin::ui {

// A UTF-8 text of the portable layers as a QString.
inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// The caption of the system's information and question boxes.
inline QString HintCaption() { return QStringLiteral("提示信息"); }

}  // namespace tavrin::ui
