/*
 * Keeps per-user notifications in a SQLite table and serves them over HTTP. Other backend code
 * adds rows through add, while the routes list them or set is_read for the user of the request.
 * The table is the only state these functions share, and each entry point makes sure it exists
 * before its first statement. The user id is part of each route's WHERE clause, so a request
 * reaches only that user's rows.
 */
#include "routes/notification_routes.h"
#include "backend_server.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {
// Has to run before a statement on the table is built, because SQLite looks the table up while
// preparing. IF NOT EXISTS leaves an existing table as it is, so a column added here does not
// reach a database that already has the table.
void ensureTable(BackendServer &server)
{
    server.ensureTables("notifications", R"(
        CREATE TABLE IF NOT EXISTS notifications (
            id TEXT PRIMARY KEY NOT NULL,
            user_id TEXT NOT NULL,
            title TEXT NOT NULL,
            body TEXT NOT NULL DEFAULT '',
            is_read INTEGER NOT NULL DEFAULT 0,
            sent_at TEXT NOT NULL
        ))");
}
} // namespace

QString BackendNotifications::add(BackendServer &server, const QString &userId, const QString &title,
                                  const QString &body, bool isRead, const QDateTime &sentAt)
{
    ensureTable(server);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SQLite::Statement st(server.db().sql(), "INSERT INTO notifications (id, user_id, title, body, is_read, sent_at) "
                                            "VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, id.toStdString());
    st.bind(2, userId.toStdString());
    st.bind(3, title.toStdString());
    st.bind(4, body.toStdString());
    st.bind(5, isRead ? 1 : 0);
    // A default-constructed sentAt is invalid and becomes the current time. Times are stored in
    // UTC because the list sorts sent_at as text: 14:00 at +02:00 is kept as 12:00:00Z, and mixed
    // offsets would sort wrongly.
    const QDateTime when = sentAt.isValid() ? sentAt.toUTC() : QDateTime::currentDateTimeUtc();
    st.bind(6, when.toString(Qt::ISODate).toStdString());
    st.exec();
    return id;
}

namespace {

// PATCH "/notifications/:notificationId/read": one of the user's notifications is read; 404
// for another user's or an unknown one.
BackendReply markRead(BackendServer &server, const BackendRequest &request)
{
    ensureTable(server);
    const QString id = request.pathParams.value(QStringLiteral("notificationId"));
    SQLite::Statement st(server.db().sql(), "UPDATE notifications SET is_read = 1 WHERE id = ? AND user_id = ?");
    st.bind(1, id.toStdString());
    st.bind(2, request.userId.toStdString());
    // SQLite counts matched rows, even those already at 1, so marking the same notification twice
    // succeeds both times; zero means that no row has both this id and this user.
    if (st.exec() == 0)
        return BackendReply::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Notification not found"));
    return BackendReply::data(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("isRead"), true}});
}

// PATCH "/notifications": every notification of the user is read; answers how many changed.
BackendReply markAllRead(BackendServer &server, const BackendRequest &request)
{
    ensureTable(server);
    // The is_read = 0 condition limits the count to rows that really change: with 3 unread out of
    // 10 the answer is 3, and a repeat gives 0.
    SQLite::Statement st(server.db().sql(), "UPDATE notifications SET is_read = 1 WHERE user_id = ? AND is_read = 0");
    st.bind(1, request.userId.toStdString());
    return BackendReply::data(QJsonObject{{QStringLiteral("updated"), st.exec()}});
}

} // namespace

// The signed-in user's notifications: GET "/notifications" with "filter" "unread" or "all",
// and marking one or all of them read.
void registerNotificationRoutes(BackendServer &server)
{
    server.addRoute("PATCH", QStringLiteral("/notifications/:notificationId/read"), RouteAccess::Bearer,
                    [&server](BackendRequest &request) { return markRead(server, request); });
    server.addRoute("PATCH", QStringLiteral("/notifications"), RouteAccess::Bearer,
                    [&server](BackendRequest &request) { return markAllRead(server, request); });
    server.addRoute("GET", QStringLiteral("/notifications"), RouteAccess::Bearer, [&server](BackendRequest &request) {
        ensureTable(server);
        const bool unreadOnly = request.queryValue(QStringLiteral("filter")) == QLatin1String("unread");
        // sent_at holds whole seconds, so rowid breaks ties and puts the later insert first.
        SQLite::Statement list(server.db().sql(),
                               unreadOnly ? "SELECT id, title, body, is_read, sent_at FROM notifications "
                                            "WHERE user_id = ? AND is_read = 0 ORDER BY sent_at DESC, rowid DESC"
                                          : "SELECT id, title, body, is_read, sent_at FROM notifications "
                                            "WHERE user_id = ? ORDER BY sent_at DESC, rowid DESC");
        list.bind(1, request.userId.toStdString());
        QJsonArray items;
        while (list.executeStep()) {
            items.append(QJsonObject{
                {QStringLiteral("id"), QString::fromStdString(list.getColumn(0).getString())},
                {QStringLiteral("title"), QString::fromStdString(list.getColumn(1).getString())},
                {QStringLiteral("body"), QString::fromStdString(list.getColumn(2).getString())},
                {QStringLiteral("isRead"), list.getColumn(3).getInt() != 0},
                {QStringLiteral("sentAt"), QString::fromStdString(list.getColumn(4).getString())},
            });
        }
        // Counted apart from the list so that it covers all of the user's unread rows, whichever
        // filter was chosen.
        SQLite::Statement unread(server.db().sql(),
                                 "SELECT COUNT(*) FROM notifications WHERE user_id = ? AND is_read = 0");
        unread.bind(1, request.userId.toStdString());
        unread.executeStep();
        return BackendReply::data(QJsonObject{{QStringLiteral("notifications"), items},
                                              {QStringLiteral("unreadCount"), unread.getColumn(0).getInt()}});
    });
}
