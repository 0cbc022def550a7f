// Support tickets: conversations between a user and the operator's support team. A user lists
// their tickets (newest activity first, with the last message and how many support replies
// they have not read), opens one ("type" "contact", or "bug" for a bug report) with its
// first message, reads a thread (which marks its replies read) and writes in an open one.
// Another user's ticket is answered as unknown (404).
#include "routes/support_routes.h"

#include "routes/account_requests.h"
#include "routes/routes.h"
#include "sync_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

using namespace BackendAccounts;

namespace {

// Both limits count QString units (UTF-16), not bytes: a subject of 200 passes, one of 201 is
// refused.
constexpr qsizetype kMaxSubject = 200;
constexpr qsizetype kMaxContent = 10000;

// UTF-8 text for binding to SQL statements.
std::string s(const QString &v)
{
    return v.toStdString();
}

// SQL NULL becomes a null QString, which the JSON replies show as an empty text.
QString qs(const SQLite::Column &c)
{
    return c.isNull() ? QString() : QString::fromStdString(c.getString());
}

void ensureTables(BackendServer &server)
{
    // Each handler and both staff functions call this first, since addMessage and userTicket take
    // the tables for granted; IF NOT EXISTS makes repeated calls harmless. The index matches the
    // order in which a thread is read and its last message is found.
    server.ensureTables("support", R"sql(
        CREATE TABLE IF NOT EXISTS support_tickets (
            id TEXT PRIMARY KEY NOT NULL,
            user_id TEXT NOT NULL,
            type TEXT NOT NULL,
            subject TEXT NOT NULL,
            status TEXT NOT NULL DEFAULT 'open',
            app_version TEXT,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL
        );
        CREATE TABLE IF NOT EXISTS support_messages (
            id TEXT PRIMARY KEY NOT NULL,
            ticket_id TEXT NOT NULL REFERENCES support_tickets(id) ON DELETE CASCADE,
            sender_type TEXT NOT NULL,
            content TEXT NOT NULL,
            read_by_user INTEGER NOT NULL DEFAULT 1,
            created_at INTEGER NOT NULL
        );
        CREATE INDEX IF NOT EXISTS idx_support_messages_ticket ON support_messages (ticket_id, created_at);
    )sql");
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Adds a message and moves the ticket's last activity to it.
QJsonObject addMessage(BackendServer &server, const QString &ticketId, const QString &sender, const QString &content)
{
    // Opens no transaction of its own, because openTicket calls this inside one and SQLite does
    // not nest them.
    const QString id = newId();
    // One moment serves both statements, so the ticket's last activity equals the creation time of
    // its newest message.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto &db = server.db().sql();
    SQLite::Statement st(db, "INSERT INTO support_messages (id, ticket_id, sender_type, content, read_by_user, "
                             "created_at) VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, s(id));
    st.bind(2, s(ticketId));
    st.bind(3, s(sender));
    st.bind(4, s(content));
    // The user's own messages are stored as read. Those of another sender count as unread until
    // readThread marks them.
    st.bind(5, sender == QLatin1String("user") ? 1 : 0);
    st.bind(6, static_cast<int64_t>(now));
    st.exec();
    SQLite::Statement touch(db, "UPDATE support_tickets SET updated_at = ? WHERE id = ?");
    touch.bind(1, static_cast<int64_t>(now));
    touch.bind(2, s(ticketId));
    touch.exec();
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("ticketId"), ticketId},
                       {QStringLiteral("senderType"), sender},
                       {QStringLiteral("content"), content},
                       {QStringLiteral("createdAt"), BackendSync::isoUtcMs(now)}};
}

// Start of both ticket queries; callers append their WHERE, hence the space at the end. The column
// order is fixed by ticketOf, which reads by position. The first subquery takes the newest
// message, with rowid deciding between two of the same millisecond; the second counts the unread
// ones.
const char *kTicketColumns =
    "SELECT t.id, t.type, t.subject, t.status, t.created_at, t.updated_at, "
    "(SELECT content FROM support_messages m WHERE m.ticket_id = t.id ORDER BY m.created_at DESC, m.rowid DESC "
    "LIMIT 1), "
    "(SELECT COUNT(*) FROM support_messages m WHERE m.ticket_id = t.id AND m.read_by_user = 0) "
    "FROM support_tickets t ";

// Reads columns 0 to 7 in the order of kTicketColumns, so a change there must be made here too.
// The statement must stand on a row, that is, after an executeStep that returned true.
QJsonObject ticketOf(SQLite::Statement &st)
{
    return QJsonObject{{QStringLiteral("id"), qs(st.getColumn(0))},
                       {QStringLiteral("type"), qs(st.getColumn(1))},
                       {QStringLiteral("subject"), qs(st.getColumn(2))},
                       {QStringLiteral("status"), qs(st.getColumn(3))},
                       {QStringLiteral("createdAt"), BackendSync::isoUtcMs(st.getColumn(4).getInt64())},
                       {QStringLiteral("lastMessageAt"), BackendSync::isoUtcMs(st.getColumn(5).getInt64())},
                       {QStringLiteral("lastMessage"), qs(st.getColumn(6))},
                       {QStringLiteral("unreadCount"), st.getColumn(7).getInt()}};
}

// The user's ticket of that id, or none.
std::optional<QJsonObject> userTicket(BackendServer &server, const QString &userId, const QString &ticketId)
{
    // The owner is part of the condition. The thread handlers must call this before touching
    // messages, because the message statements filter by ticket id alone.
    SQLite::Statement st(server.db().sql(), std::string(kTicketColumns) + "WHERE t.id = ? AND t.user_id = ?");
    st.bind(1, s(ticketId));
    st.bind(2, s(userId));
    if (!st.executeStep())
        return std::nullopt;
    return ticketOf(st);
}

BackendReply ticketNotFound()
{
    return BackendReply::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Ticket not found"));
}

BackendReply listTickets(BackendServer &server, BackendRequest &r)
{
    ensureTables(server);
    // updated_at moves with each message, so a support reply lifts the ticket to the top as well.
    // Tickets with equal times come latest inserted first.
    SQLite::Statement st(server.db().sql(),
                         std::string(kTicketColumns) + "WHERE t.user_id = ? ORDER BY t.updated_at DESC, t.rowid DESC");
    st.bind(1, s(r.userId));
    QJsonArray tickets;
    while (st.executeStep())
        tickets.append(ticketOf(st));
    return BackendReply::data(QJsonObject{{QStringLiteral("tickets"), tickets}});
}

// The fields are checked before the transaction begins. The ticket and its first message are then
// committed together, so a failure between them leaves no ticket without a message.
BackendReply openTicket(BackendServer &server, BackendRequest &r)
{
    ensureTables(server);
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QJsonObject body = r.json();
    const QString type = textField(body, "type");
    const QString subject = textField(body, "subject");
    const QString message = textField(body, "message");
    // Kept as a raw JSON value, because a missing or null version is allowed while a number or an
    // object is refused.
    const QJsonValue appVersion = body.value(QStringLiteral("appVersion"));
    if (type != QLatin1String("contact") && type != QLatin1String("bug"))
        return validationError(QStringLiteral("type must be contact or bug"));
    if (subject.isEmpty() || subject.size() > kMaxSubject)
        return validationError(QStringLiteral("A subject is required"));
    if (message.isEmpty() || message.size() > kMaxContent)
        return validationError(QStringLiteral("A message is required"));
    if (!appVersion.isUndefined() && !appVersion.isNull() &&
        (!appVersion.isString() || appVersion.toString().size() > 50))
        return validationError(QStringLiteral("appVersion must be a short text"));
    const QString id = newId();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto &db = server.db().sql();
    SQLite::Transaction tx(db);
    // The status is not listed, so the table's default 'open' applies.
    SQLite::Statement st(db, "INSERT INTO support_tickets (id, user_id, type, subject, app_version, created_at, "
                             "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, s(id));
    st.bind(2, s(r.userId));
    st.bind(3, s(type));
    st.bind(4, s(subject));
    // bind with only an index stores NULL, the form of a missing version.
    if (appVersion.isString())
        st.bind(5, s(appVersion.toString()));
    else
        st.bind(5);
    st.bind(6, static_cast<int64_t>(now));
    st.bind(7, static_cast<int64_t>(now));
    st.exec();
    // Must follow the ticket's insert, since the message refers to the ticket's row. It also sets
    // updated_at again, to the message's own time.
    addMessage(server, id, QStringLiteral("user"), message);
    tx.commit();
    // The ticket is read back so that the reply has the same form as the list, with the message
    // just added as lastMessage and an unreadCount of 0, the user's own message being stored as
    // read.
    return BackendReply::data(
        QJsonObject{{QStringLiteral("ticketId"), id}, {QStringLiteral("ticket"), *userTicket(server, r.userId, id)}},
        201);
}

// The thread; reading it marks the support team's replies read.
BackendReply readThread(BackendServer &server, BackendRequest &r)
{
    ensureTables(server);
    const QString ticketId = r.pathParams.value(QStringLiteral("ticketId"));
    if (!userTicket(server, r.userId, ticketId))
        return ticketNotFound();
    QJsonArray messages;
    {
        // The block ends the SELECT statement before the UPDATE below runs. Messages come oldest
        // first, the reverse of the ticket list, with rowid keeping the insertion order within one
        // millisecond.
        SQLite::Statement st(server.db().sql(), "SELECT id, sender_type, content, created_at FROM support_messages "
                                                "WHERE ticket_id = ? ORDER BY created_at, rowid");
        st.bind(1, s(ticketId));
        while (st.executeStep())
            messages.append(
                QJsonObject{{QStringLiteral("id"), qs(st.getColumn(0))},
                            {QStringLiteral("ticketId"), ticketId},
                            {QStringLiteral("senderType"), qs(st.getColumn(1))},
                            {QStringLiteral("content"), qs(st.getColumn(2))},
                            {QStringLiteral("createdAt"), BackendSync::isoUtcMs(st.getColumn(3).getInt64())}});
    }
    // Runs after the messages were collected. It needs no test of the sender, because the user's
    // own messages already hold 1.
    SQLite::Statement read(server.db().sql(), "UPDATE support_messages SET read_by_user = 1 WHERE ticket_id = ?");
    read.bind(1, s(ticketId));
    read.exec();
    // The ticket is fetched a second time so that its unreadCount reflects the update; the lookup
    // at the top ran before it.
    return BackendReply::data(QJsonObject{{QStringLiteral("ticket"), *userTicket(server, r.userId, ticketId)},
                                          {QStringLiteral("messages"), messages}});
}

// Checks run in the order body, ticket, content, status: an empty message to a closed ticket is
// therefore answered as a validation error, not as TICKET_CLOSED.
BackendReply writeInThread(BackendServer &server, BackendRequest &r)
{
    ensureTables(server);
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString ticketId = r.pathParams.value(QStringLiteral("ticketId"));
    // Kept and not just tested, because its status decides below whether the user may still write.
    const auto ticket = userTicket(server, r.userId, ticketId);
    if (!ticket)
        return ticketNotFound();
    const QString content = textField(r.json(), "content");
    if (content.isEmpty() || content.size() > kMaxContent)
        return validationError(QStringLiteral("A message is required"));
    if (ticket->value(QStringLiteral("status")).toString() == QLatin1String("closed"))
        return BackendReply::error(409, QStringLiteral("TICKET_CLOSED"), QStringLiteral("This conversation is closed"));
    return BackendReply::data(addMessage(server, ticketId, QStringLiteral("user"), content), 201);
}

} // namespace

// Tests that the ticket exists before adding, so an unknown id leaves no stray message. The sender
// "support" makes addMessage store the reply as unread and move the ticket up in the user's list.
QString BackendSupport::addStaffReply(BackendServer &server, const QString &ticketId, const QString &content)
{
    ensureTables(server);
    SQLite::Statement known(server.db().sql(), "SELECT 1 FROM support_tickets WHERE id = ?");
    known.bind(1, s(ticketId));
    if (!known.executeStep())
        return {};
    return addMessage(server, ticketId, QStringLiteral("support"), content).value(QStringLiteral("id")).toString();
}

// An unknown id changes no row and raises no error. updated_at is left alone, so closing does not
// move the ticket in the list, and the unread count stays as it was.
void BackendSupport::closeTicket(BackendServer &server, const QString &ticketId)
{
    ensureTables(server);
    SQLite::Statement st(server.db().sql(), "UPDATE support_tickets SET status = 'closed' WHERE id = ?");
    st.bind(1, s(ticketId));
    st.exec();
}

void registerSupportRoutes(BackendServer &server)
{
    // The four handlers scope their work by the signed-in user's id, hence Bearer access. The name
    // ":ticketId" in the paths is the key the thread handlers read from pathParams, so both must
    // change together.
    addAccountRoute(server, "GET", QStringLiteral("/support/tickets"), RouteAccess::Bearer, listTickets);
    addAccountRoute(server, "POST", QStringLiteral("/support/tickets"), RouteAccess::Bearer, openTicket);
    addAccountRoute(server, "GET", QStringLiteral("/support/tickets/:ticketId/messages"), RouteAccess::Bearer,
                    readThread);
    addAccountRoute(server, "POST", QStringLiteral("/support/tickets/:ticketId/messages"), RouteAccess::Bearer,
                    writeInThread);
}
