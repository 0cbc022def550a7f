#include "app/routes/route_guards.h"

#include "app/di/service_locator.h"
#include "features/auth/bloc/app_start_cubit.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QDebug>
#include <exception>

const QStringList &publicLocationPrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("/welcome"),   QStringLiteral("/login"), QStringLiteral("/signup"),
        QStringLiteral("/reset-pin"), QStringLiteral("/sales"), QStringLiteral("/store-picker"),
        QStringLiteral("/legal"),
    };
    return prefixes;
}

bool isPublicLocation(const QString &path)
{
    for (const QString &prefix : publicLocationPrefixes()) {
        if (path == prefix)
            return true;
        if (path.size() > prefix.size() && path.startsWith(prefix) && path.at(prefix.size()) == QLatin1Char('/'))
            return true;
    }
    return false;
}

std::optional<QString> resolveAppRedirect(std::optional<AppStartStatus> status, const QString &path)
{
    if (path == QLatin1String("/"))
        return std::nullopt;
    if (status == AppStartStatus::authenticated)
        return std::nullopt;
    if (isPublicLocation(path))
        return std::nullopt;
    if (status == AppStartStatus::loading)
        return QStringLiteral("/");
    return QStringLiteral("/welcome");
}

std::optional<QString> appRedirectFromLocator(ServiceLocator &locator, const QString &path)
{
    std::optional<AppStartStatus> status;
    try {
        if (locator.isRegistered<AppStartCubit>())
            status = locator.get<AppStartCubit>()->state().status;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Router] start decision unreadable:" << e.what();
    }
    return resolveAppRedirect(status, path);
}

QString homeRouteForRole(const std::optional<QString> &role)
{
    if (role && *role == QLatin1String("salesperson"))
        return QStringLiteral("/salesperson");
    return QStringLiteral("/dashboard");
}

QString homeRouteForCurrentUser(const AuthBloc *authBloc)
{
    if (!authBloc)
        return QStringLiteral("/dashboard");
    const auto *signedIn = authBloc->state().as<AuthAuthenticated>();
    if (!signedIn)
        return QStringLiteral("/dashboard");
    const QJsonValue role = signedIn->user.value(QStringLiteral("role"));
    return homeRouteForRole(role.isString() ? std::optional<QString>(role.toString()) : std::nullopt);
}
