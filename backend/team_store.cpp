/*
 * Reads and changes a store's team, which is split between store_members (who belongs now, and in
 * which role) and store_member_profiles (per-store extras and the deactivation mark). Both lookups
 * go through one query that joins these with users and accounts, and memberJson turns the
 * resulting Member plus sales figures into an object to send. The setters make the tables, then
 * the member's profile row, then update it, so a member needs no profile beforehand. Deactivating
 * deletes the membership but keeps the marked profile, while removing deletes both.
 */
#include "team_store.h"

#include "account_store.h"

#include <QDateTime>
#include <QJsonDocument>

namespace BackendTeam {

namespace {

std::string s(const QString &v)
{
    return v.toStdString();
}

// NULL and empty text both come out as an empty string, so where the difference matters the caller
// must test isNull on the column first.
QString qs(const SQLite::Column &c)
{
    return c.isNull() ? QString() : QString::fromStdString(c.getString());
}

// The profile row of the member, made when missing.
void ensureProfile(BackendServer &server, const QString &storeId, const QString &userId)
{
    // The primary key on store and user makes this a no-op when the row exists, so stored values
    // survive. A new row starts with no code, commission 0 and the invite counted as sent.
    SQLite::Statement st(server.db().sql(),
                         "INSERT OR IGNORE INTO store_member_profiles (store_id, user_id) VALUES (?, ?)");
    st.bind(1, s(storeId));
    st.bind(2, s(userId));
    st.exec();
}

// The members of the store, or the one of `onlyUserId` when it is given.
QList<Member> query(BackendServer &server, const QString &storeId, const QString &onlyUserId)
{
    ensureSchema(server);
    // The team is the current members plus marked profiles whose user has no membership. The NOT
    // IN keeps someone who is a member again despite an old mark from being listed twice.
    // Deactivated people get a fixed role because theirs went with the deleted membership row. The
    // left joins keep members who lack an account or profile, but an id without a users row drops
    // out.
    SQLite::Statement st(server.db().sql(), R"sql(
        WITH team (user_id, role, deactivated, ord) AS (
            SELECT user_id, role, 0, rowid FROM store_members WHERE store_id = ?1
            UNION ALL
            SELECT user_id, 'salesperson', 1, rowid FROM store_member_profiles
            WHERE store_id = ?1 AND deactivated_at IS NOT NULL
              AND user_id NOT IN (SELECT user_id FROM store_members WHERE store_id = ?1))
        SELECT t.user_id, t.role, t.deactivated, u.name, a.full_name, a.email, a.must_change_pin, a.permissions,
               a.user_id IS NOT NULL, p.salesperson_code, p.commission_rate, p.invite_email_sent
        FROM team t
        JOIN users u ON u.id = t.user_id
        LEFT JOIN accounts a ON a.user_id = t.user_id
        LEFT JOIN store_member_profiles p ON p.store_id = ?1 AND p.user_id = t.user_id
        WHERE ?2 = '' OR t.user_id = ?2
        ORDER BY t.deactivated, t.ord)sql");
    st.bind(1, s(storeId));
    // An empty id switches the filter off and returns the whole team.
    st.bind(2, s(onlyUserId));
    QList<Member> out;
    while (st.executeStep()) {
        Member m;
        m.userId = qs(st.getColumn(0));
        m.role = qs(st.getColumn(1));
        m.deactivated = st.getColumn(2).getInt() != 0;
        const QString accountName = qs(st.getColumn(4));
        m.fullName = accountName.isEmpty() ? qs(st.getColumn(3)) : accountName;
        m.email = qs(st.getColumn(5));
        m.mustChangePin = st.getColumn(6).getInt() != 0;
        m.hasAccount = st.getColumn(8).getInt() != 0;
        // Missing or unreadable permissions give an empty object, so settings stay usable for any
        // member with an account.
        if (m.hasAccount)
            m.settings = QJsonDocument::fromJson(qs(st.getColumn(7)).toUtf8()).object();
        // Stays unset for NULL, while a stored empty code counts as set.
        if (!st.getColumn(9).isNull())
            m.salespersonCode = qs(st.getColumn(9));
        m.commissionRate = st.getColumn(10).isNull() ? 0 : st.getColumn(10).getDouble();
        // A member without a profile row counts as invited by email, like the column's default;
        // only a stored 0 gives false.
        m.inviteEmailSent = st.getColumn(11).isNull() || st.getColumn(11).getInt() != 0;
        out.append(m);
    }
    return out;
}

} // namespace

void ensureSchema(BackendServer &server)
{
    BackendAccounts::ensureSchema(server);
    server.ensureTables("team", R"sql(
        CREATE TABLE IF NOT EXISTS store_member_profiles (
            store_id TEXT NOT NULL,
            user_id TEXT NOT NULL,
            salesperson_code TEXT,
            commission_rate REAL NOT NULL DEFAULT 0,
            invite_email_sent INTEGER NOT NULL DEFAULT 1,
            invited_at INTEGER,
            deactivated_at INTEGER,
            PRIMARY KEY (store_id, user_id)
        );
    )sql");
}

QString Member::status() const
{
    // Deactivation wins: a deactivated member who still has to change the PIN is "deactivated",
    // not "pending_first_login".
    if (deactivated)
        return QStringLiteral("deactivated");
    if (hasAccount && mustChangePin)
        return QStringLiteral("pending_first_login");
    return QStringLiteral("active");
}

QList<Member> members(BackendServer &server, const QString &storeId)
{
    return query(server, storeId, {});
}

std::optional<Member> member(BackendServer &server, const QString &storeId, const QString &userId)
{
    // Without this check an empty id would match everyone, and the first member of the team would
    // be returned.
    if (userId.isEmpty())
        return std::nullopt;
    const QList<Member> one = query(server, storeId, userId);
    if (one.isEmpty())
        return std::nullopt;
    return one.first();
}

bool managesTeam(BackendServer &server, const QString &storeId, const QString &userId)
{
    const QString role = BackendAccounts::memberRole(server, storeId, userId);
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

void recordInvitation(BackendServer &server, const QString &storeId, const QString &userId)
{
    ensureSchema(server);
    ensureProfile(server, storeId, userId);
    // Inviting again overwrites the time, in epoch seconds, and sets the email flag back to 0.
    SQLite::Statement st(server.db().sql(), "UPDATE store_member_profiles SET invite_email_sent = 0, invited_at = ? "
                                            "WHERE store_id = ? AND user_id = ?");
    st.bind(1, static_cast<int64_t>(QDateTime::currentSecsSinceEpoch()));
    st.bind(2, s(storeId));
    st.bind(3, s(userId));
    st.exec();
}

void setCode(BackendServer &server, const QString &storeId, const QString &userId, const std::optional<QString> &code)
{
    ensureSchema(server);
    // The UPDATE below changes nothing when the row is missing, so the code would be lost
    // silently.
    ensureProfile(server, storeId, userId);
    SQLite::Statement st(server.db().sql(),
                         "UPDATE store_member_profiles SET salesperson_code = ? WHERE store_id = ? AND user_id = ?");
    // Binding without a value stores NULL, which clears the code.
    if (code)
        st.bind(1, s(*code));
    else
        st.bind(1);
    st.bind(2, s(storeId));
    st.bind(3, s(userId));
    st.exec();
}

void setCommissionRate(BackendServer &server, const QString &storeId, const QString &userId, double rate)
{
    ensureSchema(server);
    ensureProfile(server, storeId, userId);
    SQLite::Statement st(server.db().sql(),
                         "UPDATE store_member_profiles SET commission_rate = ? WHERE store_id = ? AND user_id = ?");
    st.bind(1, rate);
    st.bind(2, s(storeId));
    st.bind(3, s(userId));
    st.exec();
}

void deactivate(BackendServer &server, const QString &storeId, const QString &userId)
{
    ensureSchema(server);
    auto &db = server.db().sql();
    // Mark and deletion take effect together; if a statement throws before the commit, the
    // transaction rolls back and the membership stays.
    SQLite::Transaction tx(db);
    // Without a profile to carry the mark, the person would vanish from the team list once the
    // membership is deleted.
    ensureProfile(server, storeId, userId);
    // COALESCE keeps the first time: marked at 1000 and deactivated again at 2000, the row still
    // says 1000.
    SQLite::Statement mark(db, "UPDATE store_member_profiles SET deactivated_at = COALESCE(deactivated_at, ?) "
                               "WHERE store_id = ? AND user_id = ?");
    mark.bind(1, static_cast<int64_t>(QDateTime::currentSecsSinceEpoch()));
    mark.bind(2, s(storeId));
    mark.bind(3, s(userId));
    mark.exec();
    SQLite::Statement leave(db, "DELETE FROM store_members WHERE store_id = ? AND user_id = ?");
    leave.bind(1, s(storeId));
    leave.bind(2, s(userId));
    leave.exec();
    tx.commit();
}

// Needs a mark in at least one store and no membership in any. Someone deactivated in one store
// but active in another gives false, and so does a user with no mark at all.
bool deactivatedEverywhere(BackendServer &server, const QString &userId)
{
    ensureSchema(server);
    SQLite::Statement st(server.db().sql(), "SELECT EXISTS (SELECT 1 FROM store_member_profiles WHERE user_id = ?1 "
                                            "AND deactivated_at IS NOT NULL) "
                                            "AND NOT EXISTS (SELECT 1 FROM store_members WHERE user_id = ?1)");
    st.bind(1, s(userId));
    return st.executeStep() && st.getColumn(0).getInt() != 0;
}

void remove(BackendServer &server, const QString &storeId, const QString &userId)
{
    ensureSchema(server);
    auto &db = server.db().sql();
    SQLite::Transaction tx(db);
    // Both rows must go: a marked profile left behind would still list the person as deactivated.
    // The user and account rows are not touched.
    for (const char *sql : {"DELETE FROM store_members WHERE store_id = ? AND user_id = ?",
                            "DELETE FROM store_member_profiles WHERE store_id = ? AND user_id = ?"}) {
        SQLite::Statement st(db, sql);
        st.bind(1, s(storeId));
        st.bind(2, s(userId));
        st.exec();
    }
    tx.commit();
}

QJsonObject memberJson(const Member &m, const SalesFigures &figures)
{
    const QString status = m.status();
    // The stored email flag shows only while the first login is pending; for any other status it
    // is sent as true.
    QJsonObject o{
        {QStringLiteral("id"), m.userId},
        {QStringLiteral("role"), m.role},
        {QStringLiteral("status"), status},
        {QStringLiteral("totalSales"), figures.count},
        {QStringLiteral("totalRevenue"), figures.revenue},
        {QStringLiteral("inviteEmailSent"), status == QLatin1String("pending_first_login") ? m.inviteEmailSent : true},
        {QStringLiteral("commissionRate"), m.commissionRate}};
    if (!m.email.isEmpty())
        o.insert(QStringLiteral("email"), m.email);
    if (!m.fullName.isEmpty())
        o.insert(QStringLiteral("fullName"), m.fullName);
    if (m.salespersonCode)
        o.insert(QStringLiteral("salespersonCode"), *m.salespersonCode);
    // A rank of 0 or less means unranked, and the field is left out.
    if (figures.rank > 0)
        o.insert(QStringLiteral("rank"), figures.rank);
    if (m.hasAccount)
        o.insert(QStringLiteral("settings"), m.settings);
    return o;
}

} // namespace BackendTeam
