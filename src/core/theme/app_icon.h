#pragma once

#include <QIcon>
#include <QImage>
#include <QList>

// The application's icon (resources/icons: kivo.svg and its PNG renderings), built into the
// program: the window's icon, the data export's logo. The same files are installed for the
// desktop (share/icons/hicolor) with the desktop entry.
namespace AppIcon {

// The PNG sizes that ship beside the SVG.
QList<int> sizes();
// Every size, for QApplication::setWindowIcon.
QIcon icon();
// The icon at `size` × `size` pixels: the nearest shipped PNG at or above it, scaled down
// smoothly (the SVG beyond 512). Null only if the resources are missing.
QImage image(int size);

} // namespace AppIcon
