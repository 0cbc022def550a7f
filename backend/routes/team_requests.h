#pragma once

// What the team routes share (team_routes.cpp, team_activity.cpp).
#include "backend_server.h"
#include "team_store.h"

#include <QHash>
#include <QString>

namespace BackendTeam {

// 403 for a caller who is not the store's owner or an admin.
BackendReply notManager();
// 404 "EMPLOYEE_NOT_FOUND".
BackendReply employeeNotFound();

// Each member's sales in the store (by the member a sale names, else its uploader), refunded
// sales left out, with the members ranked by revenue.
QHash<QString, SalesFigures> salesFigures(BackendServer &server, const QString &storeId);

// GET the activity report of one member between "from" and "to" (team_activity.cpp).
BackendReply memberActivity(BackendServer &server, BackendRequest &r);

} // namespace BackendTeam
