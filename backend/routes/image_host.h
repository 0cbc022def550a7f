#pragma once

// kivo-backend stands in for the outside image host as well as for the REST service.
//
// The REST routes hand out upload tickets (imageUploadTicket): the host's upload address,
// which is on the backend itself ("<base>/image-host/upload"), and the form fields the upload
// must carry: "api_key", "folder", "public_id", "timestamp" and "signature", an HMAC-SHA256
// of the other signed fields under a secret of this server, good for an hour. The host takes
// a multipart post of those fields and the picture in the part "file", keeps the picture and
// answers as the outside host does: 200 with {"public_id", "secure_url", "url", "format",
// "bytes", "resource_type", "created_at", "original_filename"}. "secure_url" and "url" are
// both where the backend serves the picture, "<base>/image-host/images/<public_id>": plain
// http on loopback, which clients accept for pictures on this machine only. A post that is not such a form, carries no
// picture, a file that is not a picture, or a bad or stale signature is refused with 400 or
// 401 and an error body.
#include "backend_server.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// {"uploadUrl": the host's address, "params": the signed fields} for one picture, to be
// published as `publicId` in `folder`. Both must be letters, digits, "_", "-", "." (and "/"
// in the folder); a request using other names is refused with 400.
QJsonObject imageUploadTicket(BackendServer &server, const QString &folder, const QString &publicId);

// The answers of the host that clients must cope with; a fault stays on for every later
// request until it is set back to None.
enum class ImageHostFault {
    None,
    Created,          // the picture is kept, but the upload is answered with 201
    NoAddress,        // the upload is answered with 200 and a body without "secure_url"
    NonTextParameter, // tickets carry "timestamp" as a number instead of a text
    // tickets name the upload address over plain http on another host name of this machine
    // ("localhost" for "127.0.0.1"), where the upload would work if a client sent it
    PlainHttpElsewhere,
};
void setImageHostFault(BackendServer &server, ImageHostFault fault);

// The bytes of a kept picture, or none.
std::optional<QByteArray> hostedImage(BackendServer &server, const QString &publicId);

// A public id for a new picture: the prefix, "_" and 16 random hexadecimal digits, so that
// every upload gets an address of its own.
QString newPublicId(const QString &prefix);
