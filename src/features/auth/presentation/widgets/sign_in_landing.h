#pragma once

#include <QJsonArray>
#include <QString>

#include "core/router/navigator.h"

class AuthPage;
class StoreActions;

// What a screen does when a sign-in lands (AuthAuthenticated): the store maps become
// StoreModels, the store holder receives them (LoadStores, not awaited), and the whole route stack
// is replaced by the owner's home with at most one store and by the store picker with two or
// more. A store map that cannot be read is left out (and logged). Returns the place gone to.
Place landAfterOwnerSignIn(AuthPage *from, StoreActions *storeBloc, const QJsonArray &stores);

// Hands the stores to the store holder only (the caller picks the route).
void loadSignedInStores(StoreActions *storeBloc, const QJsonArray &stores);
