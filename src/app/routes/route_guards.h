#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class AuthBloc;
class ServiceLocator;
enum class AppStartStatus;

// Locations a signed-out user may open, in this order.
const QStringList &publicLocationPrefixes();

// True when `path` equals one of the public prefixes or continues it with "/"
// ("/login/pin" is public, "/salesperson" is not).
bool isPublicLocation(const QString &path);

// Where the router sends a location before opening it, or none to stay. `status` is the
// start-up decision; none means it could not be read.
// - "/" always stays (the splash routes on by itself);
// - a decided session opens everything;
// - a public location always stays;
// - any other location goes to "/" while the decision is pending, and to "/welcome"
//   without a session or when the decision cannot be read.
std::optional<QString> resolveAppRedirect(std::optional<AppStartStatus> status, const QString &path);

// The redirect step of the router: reads the AppStartCubit held by `locator` afresh on
// every call (a locator without one, or a failing lookup, counts as unreadable).
std::optional<QString> appRedirectFromLocator(ServiceLocator &locator, const QString &path);

// "/salesperson" for the role "salesperson", "/dashboard" for any other role or none.
QString homeRouteForRole(const std::optional<QString> &role);

// The home location of the signed-in user: reads `authBloc`'s state once; for any state
// other than signed in (or without a bloc), "/dashboard".
QString homeRouteForCurrentUser(const AuthBloc *authBloc);
