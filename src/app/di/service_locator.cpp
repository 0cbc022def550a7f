/*
 * Holds the one process-wide locator, built on the first sl() call.
 */
#include "app/di/service_locator.h"

ServiceLocator &sl()
{
    static ServiceLocator locator;
    return locator;
}
