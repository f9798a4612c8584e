#pragma once
// The program speaks Chinese whatever the locale of the desktop: its own
// texts are Chinese, and so are Qt's (the buttons and labels of the file and
// folder choosers, the standard buttons of dialogs), the sizes, dates and
// file types of the file chooser, the MIME comments of the properties
// dialog, and the web engine's menus and error pages.
class QCoreApplication;

namespace tavrin::ui {

// Call before the application object exists (the web engine takes its
// language from the default locale when it starts, and Qt reads the
// system locale once). Makes zh_CN the default locale and Qt's view of the
// system locale (the file chooser formats sizes and dates with the latter).
// The process environment is left as it was: child processes, the C
// library and the download engine's language (the system language) still
// see the desktop's locale.
void UseChineseLocale();

// Installs Qt's zh_CN catalogues (Qt's own widgets and the web engine's
// menus) from Qt's translations folder into `app`. Once per application;
// false when a catalogue is not installed (its texts then stay English).
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace tavrin::ui
