#pragma once

#include <QString>

// How urgent an update is; only "none" is used.
enum class UpdateLevel { none };

// "UpdateLevel.none"
QString toString(UpdateLevel level);

// The result of a version check. The no-update value is level none, an empty message and
// build 0.
struct AppUpdateInfo {
    UpdateLevel level = UpdateLevel::none;
    QString message;
    int build = 0;

    static AppUpdateInfo noUpdate() { return {}; }
    bool operator==(const AppUpdateInfo &) const = default;
};
