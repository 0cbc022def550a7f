#pragma once

#include "core/models/store_model.h"

#include <QString>
#include <QStringList>
#include <optional>

class AuthBloc;
class ServiceLocator;
class StoreBloc;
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

// Who is signed in, as the role step of the guard sees it: the role in the current store
// (else the signed-in user's role) and the current store, whose flags open the gated
// locations of a salesperson.
struct SignedInMember {
    std::optional<QString> role; // none: not known
    std::optional<StoreModel> store;
};

// Reads both holders once (either may be null): the current store's role when it has one,
// else the "role" text of AuthBloc's signed-in user, else none.
SignedInMember signedInMember(const AuthBloc *authBloc, const StoreBloc *stores);

// True for a role given as a non-empty text other than "owner" and "admin": such a member
// keeps to the salesperson's frame and locations. False for the owner, an admin, and when
// the role is not known (empty or absent).
bool keepsToSalespersonLocations(const std::optional<QString> &role);

// Whether a member who keeps to the salesperson's locations may open `path` in `store`:
// the way in and the public locations; the salesperson's home, settings and PIN change; the
// sale screen, the after-sale screen, the transactions and a product's detail and history;
// the store picker and support; and what the store's flags grant (the inventory and its
// pages with "can_manage_inventory", the credit book with the credit flags, the change notes
// with theirs, swaps, trade-ins and invoices with theirs). Every other location (the owner's
// home, figures, expenses, team, jobs, settings and back office) is refused.
bool salespersonMayOpen(const QString &path, const std::optional<StoreModel> &store);

// The role step of the guard, for a decided session: none for the owner, an admin or an
// unknown role, and for a location the member may open; "/salesperson" otherwise.
std::optional<QString> resolveRoleRedirect(const SignedInMember &member, const QString &path);

// The redirect step of the router: reads the AppStartCubit held by `locator` afresh on
// every call (a locator without one, or a failing lookup, counts as unreadable); once the
// session is decided, the role step with the locator's StoreBloc and `authBloc` (either may
// be missing).
std::optional<QString> appRedirectFromLocator(ServiceLocator &locator, const QString &path,
                                              const AuthBloc *authBloc = nullptr);

// Whether section pages get the owner's side-bar frame for the member signed in now: not
// for a member who keeps to the salesperson's locations.
bool showsOwnerFrame(ServiceLocator &locator, const AuthBloc *authBloc = nullptr);

// "/salesperson" for the role "salesperson", "/dashboard" for any other role or none.
QString homeRouteForRole(const std::optional<QString> &role);

// The settings of the member signed in now: "/salesperson/settings" for a member who keeps to
// the salesperson's locations, "/settings" otherwise.
QString settingsRouteFor(const SignedInMember &member);

// The home location of the signed-in user: reads `authBloc`'s state once; for any state
// other than signed in (or without a bloc), "/dashboard".
QString homeRouteForCurrentUser(const AuthBloc *authBloc);
