#pragma once
// Qt's own texts (the buttons and labels of the file and folder choosers,
// the standard buttons of dialogs) in the program's language, Chinese,
// whatever the locale of the desktop.
class QCoreApplication;

namespace tavrin::ui {

// Installs Qt's zh_CN catalogue from Qt's translations folder into `app`.
// Once per application; false when the catalogue is not installed (Qt's
// texts then stay English).
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace tavrin::ui
