#pragma once

#include <QUrl>

// Where pictures may be fetched from (product pictures, logos, hosted photos): https on any
// host, or plain http on this machine's own loopback (127.0.0.0/8, ::1, "localhost"), where
// the local image host serves what it keeps. Any other scheme or host, and any address with
// user information, is refused.
namespace PictureAddress {

bool isLoopbackHost(const QString &host);
bool isLoadable(const QUrl &url);

} // namespace PictureAddress
