#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <expected>
#include <optional>
#include <qcoro/qcorotask.h>

// Posts a picture straight to the outside image host with a ticket the backend handed out
// ({"uploadUrl", "params"}): a multipart form of the ticket's parameters as text fields, then
// the file as it is on disk in the part "file", through an HTTP client of its own (no
// authorisation header; 20 s to connect, 120 s to send, 60 s to receive; redirects only to the
// same origin).
//
// The upload address must be https, or the configured backend's own scheme, host and port
// (the local stand-in serves the host over http); the host's "secure_url" must be an address
// pictures are loaded from (PictureAddress::isLoadable: https, or http on loopback).
namespace ImageHostUpload {

// A picture the host published (any success status, 200 to 299).
struct Published {
    QString secureUrl;
    std::optional<QString> publicId; // none when the host gave no text id
    int status = 200;                // the host's success status
    bool operator==(const Published &) const = default;
};

enum class Failure {
    noReply, // the host could not be reached or did not answer in time
    failed,  // anything else: a refused ticket or address, an error status, a reply without
             // a loadable "secure_url"
};

// Whether pictures may be posted to `url` (`trustedOrigin`: the backend's base address).
bool allowsUploadTo(const QUrl &url, const QUrl &trustedOrigin);

// Posts the file; the reason of a failure is logged, never the parameters.
QCoro::Task<std::expected<Published, Failure>> send(QJsonObject ticket, QString filePath, QUrl trustedOrigin);

} // namespace ImageHostUpload
