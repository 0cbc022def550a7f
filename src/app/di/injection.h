#pragma once

#include "app/di/service_locator.h"

// Registers the application's long-lived services with the locator, once, in order.
// Nothing is built here: each service is built on its first lookup. Throws
// ServiceLocator::Error when a type is already registered.
void initDependencies(ServiceLocator &locator = sl());
