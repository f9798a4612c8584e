#pragma once
// Advertising pictures and addresses. A picture file plays in a label: an
// animated picture (GIF, APNG, WebP, whatever Qt's image readers animate)
// as a movie, a still one as a picture; any other file is refused, as a
// missing file is. Addresses open in the desktop's browser, and only http
// and https addresses do.
#include <QString>

class QLabel;

namespace tavrin::ui {

class IDesktopLauncher;

// Shows `path` in `label` (scaled to the label's size); false, with the
// label unchanged, when the file is missing or no picture Qt can read.
bool PlayPictureFile(QLabel& label, const QString& path);

// True for an absolute http:// or https:// address with a host.
bool IsWebAddress(const QString& address);
// Opens a web address through `launcher`; anything else is not opened.
bool OpenWebAddress(IDesktopLauncher& launcher, const QString& address);

}  // namespace tavrin::ui
