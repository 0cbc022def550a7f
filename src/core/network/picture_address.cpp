/*
 * Decides from the address text alone, with no network lookup, which pictures may be loaded, and
 * filters pictures that are not hosted out of attribute maps.
 */
#include "core/network/picture_address.h"

#include <QHostAddress>

namespace PictureAddress {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress accepts only a literal IP address, so a host name other than localhost is refused
    // without a DNS lookup.
    if (!address.setAddress(host))
        return false;
    return address.isLoopback();
}

bool isLoadable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool isHosted(const QString &value)
{
    return value.startsWith(QLatin1String("http://")) || value.startsWith(QLatin1String("https://"));
}

QJsonObject withoutDevicePictures(const QJsonObject &attributes)
{
    QJsonObject out;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (!it.value().isObject()) {
            out.insert(it.key(), it.value());
            continue;
        }
        const QJsonObject photos = it.value().toObject();
        QJsonObject kept;
        for (auto p = photos.begin(); p != photos.end(); ++p)
            if (!p.value().isString() || isHosted(p.value().toString()))
                kept.insert(p.key(), p.value());
        // A map that arrived empty stays, while one emptied by the filter goes: {"a":
        // "/tmp/x.png"} loses its key, {} keeps it.
        if (!kept.isEmpty() || photos.isEmpty())
            out.insert(it.key(), kept);
    }
    return out;
}

} // namespace PictureAddress
