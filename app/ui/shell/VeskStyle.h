#pragma once
// The look of the main window ("蓝色经典", the classic blue skin).
#include <QString>

namespace tavrin::ui {

QString VeskStyleSheet();

}  // namespace tavrin::ui
