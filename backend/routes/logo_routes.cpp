// The store logo: an upload ticket for the image host (routes/image_host.h), registering the
// hosted picture as the store's logo, and removing it. The logo shows in the store lists as
// "logoUrl". The store's owner or an admin only.
#include "account_store.h"
#include "routes/image_host.h"
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QHostAddress>
#include <QUrl>

using namespace BackendSync;

namespace {

// https anywhere, or plain http on loopback (where this stand-in serves what it hosts).
bool pictureAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http") &&
           (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback());
}

BackendReply logoTicket(RecordContext &c, BackendRequest &r)
{
    requireOwnerOrAdmin(c.server, r.storeId, r.userId);
    return BackendReply::data(imageUploadTicket(c.server, QStringLiteral("kivo/%1/logos").arg(r.storeId),
                                                newPublicId(QStringLiteral("logo"))));
}

// {"logoUrl": an https address (http on loopback), "logoPublicId": the host's id or null}.
BackendReply registerLogo(RecordContext &c, BackendRequest &r)
{
    requireOwnerOrAdmin(c.server, r.storeId, r.userId);
    const QJsonObject body = bodyOf(r);
    const QString url = requiredText(body, "logoUrl").trimmed();
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.size() > 2048 || !pictureAddress(parsed))
        invalid(QStringLiteral("logoUrl must be an https address"));
    const QString publicId = optionalText(body, "logoPublicId");
    BackendAccounts::setStoreLogo(c.server, r.storeId, url, publicId);
    return BackendReply::data(
        QJsonObject{{QStringLiteral("logoUrl"), url},
                    {QStringLiteral("logoPublicId"), publicId.isEmpty() ? QJsonValue() : QJsonValue(publicId)}});
}

BackendReply removeLogo(RecordContext &c, BackendRequest &r)
{
    requireOwnerOrAdmin(c.server, r.storeId, r.userId);
    BackendAccounts::setStoreLogo(c.server, r.storeId, {}, {});
    return BackendReply::data(QJsonObject{{QStringLiteral("removed"), true}});
}

} // namespace

void registerLogoRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    routes.add("GET", QStringLiteral("/stores/:storeId/logo"), RouteAccess::Store, logoTicket,
               MemberRight::ownerOnly());
    routes.add("POST", QStringLiteral("/stores/:storeId/logo"), RouteAccess::Store, registerLogo,
               MemberRight::ownerOnly());
    routes.add("DELETE", QStringLiteral("/stores/:storeId/logo"), RouteAccess::Store, removeLogo,
               MemberRight::ownerOnly());
}
