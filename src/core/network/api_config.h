#pragma once

#include <QString>

// The backend's base address: KIVO_API_BASE_URL from the environment when set, else the
// build-time default (the local test backend). Its path is "/api/v1".
QString apiBaseUrl();
