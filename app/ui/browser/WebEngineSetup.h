#pragma once
// What the web engine needs once per process: the page-command scheme
// known to it before the application object exists, the site's profile
// (cookies and cache), and the mouse rule of the side pane and the
// information window.
#include <QString>

class QObject;
class QWebEngineProfile;
class QWidget;

namespace tavrin::site::ui {

// Call before QApplication is made: registers "zuvozivi:" as a scheme of
// its own (so its links reach the page's navigation check instead of the
// desktop's handler, which would start a second copy of us), shares GL
// contexts as Qt WebEngine requires, turns Chromium's sandbox off when
// the process runs as root (Chromium refuses to start otherwise), and lets
// the pages' contents (links, texts) reach assistive tools over AT-SPI.
void PrepareWebEngine();

// The profile every browser of the program uses. `storageFolder` keeps the
// cookies and the cache between runs; empty gives a profile in memory only
// (the tests). Page-command requests that slip past the navigation check
// (a frame's) are failed by a handler of ours, never loaded.
QWebEngineProfile* MakeSiteProfile(const QString& storageFolder, QObject* parent);

// Right-button presses, double-clicks and context-menu requests aimed at
// `view` or anything inside it are dropped before they arrive, so its pages
// show no context menu (the side pane and the information window).
void SuppressContextClicks(QWidget* view);

}  // namespace tavrin::site::ui
