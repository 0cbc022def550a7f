#pragma once

#include "core/router/app_router.h"

struct AppScreens;

// The application's route table, in matching order: every location of the application, the
// screen it opens, how its page comes in and what it passes. A route opens its screen with
// the builder `screens` gives it, or its placeholder page when there is none.
QList<RouteDef> appRoutes(const AppScreens &screens);
