#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

// Where pictures may be fetched from (product pictures, logos, hosted photos): https on any
// host, or plain http on this machine's own loopback (127.0.0.0/8, ::1, "localhost"), where
// the local image host serves what it keeps. Any other scheme or host, and any address with
// user information, is refused.
namespace PictureAddress {

bool isLoopbackHost(const QString &host);
bool isLoadable(const QUrl &url);

// Whether a photo value is a picture on the image host ("http://" or "https://") rather than
// a file of this device.
bool isHosted(const QString &value);
// Attribute values as they may leave this device: in each photo map (a value that is an
// object of slot -> picture) a picture that is not hosted is left out, and a map left empty
// leaves its key out. A photo still waiting for its upload goes once it has an address.
QJsonObject withoutDevicePictures(const QJsonObject &attributes);

} // namespace PictureAddress
