#pragma once

#include <QDateTime>
#include <QString>

class BackendServer;

// The notifications kept for each user (the table is made on first use).
namespace BackendNotifications {
// Adds one notification for the user, sent now or at `sentAt`; returns its id.
QString add(BackendServer &server, const QString &userId, const QString &title, const QString &body,
            bool isRead = false, const QDateTime &sentAt = {});
} // namespace BackendNotifications
