#pragma once

#include <QString>

// The application's own folder of pictures: a picked or captured photo is kept there (reduced)
// before it is shown or uploaded. A local path is read as a picture only inside it, so a path
// that came from elsewhere (another device, the server) never opens a file of this machine.
namespace PhotoFolder {

// <application data folder>/photos
QString path();
// Whether `filePath` names an existing file inside the photo folder (links resolved).
bool holds(const QString &filePath);

} // namespace PhotoFolder
