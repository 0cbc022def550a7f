/*
 * Keeps users, stores, memberships and session tokens in one SQLite database. The constructor
 * narrows the file's rights, opens it and brings the schema up to date before another method can
 * run. Callers get tokens as random text while the tables hold digests, so each lookup hashes the
 * incoming token first. An access row and a refresh row issued together share a family_id;
 * rotateRefreshToken() spends the refresh row and adds the next pair, or deletes the family when a
 * spent token returns and the case does not look like a race. Failing SQL reaches the caller as an
 * SQLiteCpp exception.
 */
#include "backend_database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}
// Comes to 2,592,000 seconds. insertTokens() adds it to the issue time, so each rotation starts a
// fresh 30 days.
constexpr qint64 kRefreshTtlSeconds = 30LL * 24 * 3600;
// How long after a renewal the same refresh token may come again from a renewal that raced it.
constexpr qint64 kRenewalRaceSeconds = 60;
} // namespace

namespace {
// Creates the file readable and writable by its owner only (SQLite gives its journal files the
// same mode), and takes those rights back from a file made before.
QString ownerOnly(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    // Without O_TRUNC an existing database keeps its content. The mode given here counts only when
    // the file is created, which is why fchmod() follows for one that already exists.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // The path is returned even if the open failed; opening the database with it then reports the
    // problem.
    return file;
}
} // namespace

BackendDatabase::BackendDatabase(const QString &file)
    : m_db(ownerOnly(file).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
{
    // SQLite keeps this setting per connection, so it is set at each open. With it on, a row
    // naming an unknown user or store is rejected.
    m_db.exec("PRAGMA foreign_keys = ON");
    migrate();
}

// Runs at each start, so each step must be harmless when repeated. The CREATE texts lack the
// family and spending columns, so a new file gets them from the loop below, just like an old one.
void BackendDatabase::migrate()
{
    m_db.exec(R"sql(
        CREATE TABLE IF NOT EXISTS users (
            id TEXT PRIMARY KEY,
            name TEXT NOT NULL DEFAULT '',
            role TEXT NOT NULL DEFAULT 'owner',
            created_at INTEGER NOT NULL
        );
        CREATE TABLE IF NOT EXISTS stores (
            id TEXT PRIMARY KEY,
            owner_id TEXT NOT NULL REFERENCES users(id),
            name TEXT NOT NULL DEFAULT '',
            created_at INTEGER NOT NULL
        );
        CREATE TABLE IF NOT EXISTS store_members (
            store_id TEXT NOT NULL REFERENCES stores(id),
            user_id TEXT NOT NULL REFERENCES users(id),
            role TEXT NOT NULL,
            PRIMARY KEY (store_id, user_id)
        );
        CREATE TABLE IF NOT EXISTS access_tokens (
            token_hash TEXT PRIMARY KEY,
            user_id TEXT NOT NULL REFERENCES users(id),
            expires_at INTEGER NOT NULL
        );
        CREATE TABLE IF NOT EXISTS refresh_tokens (
            token_hash TEXT PRIMARY KEY,
            user_id TEXT NOT NULL REFERENCES users(id),
            expires_at INTEGER NOT NULL
        );
    )sql");
    // Files made before tokens had families.
    for (const char *table : {"access_tokens", "refresh_tokens"}) {
        bool hasFamily = false;
        bool hasSpent = false;
        bool hasSuccessor = false;
        // table_info gives one row per column of the table, with the column's name at index 1.
        SQLite::Statement columns(m_db, std::string("PRAGMA table_info(") + table + ")");
        while (columns.executeStep()) {
            hasFamily = hasFamily || columns.getColumn(1).getString() == "family_id";
            hasSpent = hasSpent || columns.getColumn(1).getString() == "spent_at";
            hasSuccessor = hasSuccessor || columns.getColumn(1).getString() == "successor_hash";
        }
        if (!hasFamily)
            m_db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN family_id TEXT");
        // Only refresh tokens are spent. Rows already present get NULL in an added column, which
        // rotateRefreshToken() reads as no family and not spent.
        if (!hasSpent && std::string(table) == "refresh_tokens")
            m_db.exec("ALTER TABLE refresh_tokens ADD COLUMN spent_at INTEGER");
        if (!hasSuccessor && std::string(table) == "refresh_tokens")
            m_db.exec("ALTER TABLE refresh_tokens ADD COLUMN successor_hash TEXT");
    }
    // Must come after the loop, since family_id may not exist before it.
    m_db.exec("CREATE INDEX IF NOT EXISTS idx_access_tokens_family ON access_tokens (family_id)");
    m_db.exec("CREATE INDEX IF NOT EXISTS idx_refresh_tokens_family ON refresh_tokens (family_id)");
}

QString BackendDatabase::randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange() counts 32-bit words, not bytes: 32 / 4 = 8 words. The 32 bytes become 43
    // URL-safe characters without padding.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The same token gives the same 64 hex digits each time, so a digest can be looked up by equality
// as the primary key.
QString BackendDatabase::digest(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString BackendDatabase::createUser(const QString &name, const QString &role)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SQLite::Statement st(m_db, "INSERT INTO users (id, name, role, created_at) VALUES (?, ?, ?, ?)");
    st.bind(1, id.toStdString());
    st.bind(2, name.toStdString());
    st.bind(3, role.toStdString());
    st.bind(4, static_cast<int64_t>(nowSeconds()));
    st.exec();
    return id;
}

QString BackendDatabase::createStore(const QString &ownerId, const QString &name)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Store and owner membership are written together, because isStoreMember() looks only at
    // store_members and would refuse an owner lacking that row. An exception before commit() rolls
    // both back.
    SQLite::Transaction tx(m_db);
    SQLite::Statement st(m_db, "INSERT INTO stores (id, owner_id, name, created_at) VALUES (?, ?, ?, ?)");
    st.bind(1, id.toStdString());
    st.bind(2, ownerId.toStdString());
    st.bind(3, name.toStdString());
    st.bind(4, static_cast<int64_t>(nowSeconds()));
    st.exec();
    SQLite::Statement member(m_db, "INSERT INTO store_members (store_id, user_id, role) VALUES (?, ?, 'owner')");
    member.bind(1, id.toStdString());
    member.bind(2, ownerId.toStdString());
    member.exec();
    tx.commit();
    return id;
}

// Adding a user who is already a member replaces the role, because store and user together are the
// primary key.
void BackendDatabase::addStoreMember(const QString &storeId, const QString &userId, const QString &role)
{
    SQLite::Statement st(m_db, "INSERT OR REPLACE INTO store_members (store_id, user_id, role) VALUES (?, ?, ?)");
    st.bind(1, storeId.toStdString());
    st.bind(2, userId.toStdString());
    st.bind(3, role.toStdString());
    st.exec();
}

bool BackendDatabase::isStoreMember(const QString &storeId, const QString &userId)
{
    SQLite::Statement st(m_db, "SELECT 1 FROM store_members WHERE store_id = ? AND user_id = ?");
    st.bind(1, storeId.toStdString());
    st.bind(2, userId.toStdString());
    return st.executeStep();
}

// The returned pair is the only place the plain tokens exist; they can't be read back from the
// database.
BackendDatabase::TokenPair BackendDatabase::issueTokens(const QString &userId, qint64 accessTtlSeconds)
{
    const TokenPair pair{randomToken(), randomToken()};
    saveTokens(pair, userId, nowSeconds(), accessTtlSeconds);
    return pair;
}

// Opens its own transaction, and SQLite does not nest them, so code already inside one calls
// insertTokens() instead.
void BackendDatabase::saveTokens(const TokenPair &pair, const QString &userId, qint64 issuedAt, qint64 accessTtlSeconds,
                                 const QString &family)
{
    SQLite::Transaction tx(m_db);
    insertTokens(pair, userId, issuedAt, accessTtlSeconds, family);
    tx.commit();
}

// Expects the caller to hold a transaction, so that the two rows are stored together or not at
// all. An empty family starts a new one.
void BackendDatabase::insertTokens(const TokenPair &pair, const QString &userId, qint64 issuedAt,
                                   qint64 accessTtlSeconds, const QString &family)
{
    const std::string familyId =
        (family.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : family).toStdString();
    SQLite::Statement access(
        m_db, "INSERT INTO access_tokens (token_hash, user_id, expires_at, family_id) VALUES (?, ?, ?, ?)");
    access.bind(1, digest(pair.accessToken).toStdString());
    access.bind(2, userId.toStdString());
    // Issued at 1000 with 3600 seconds to live, the token is stored with 4600 and is accepted up
    // to 4599, as lookups ask for expires_at > now.
    access.bind(3, static_cast<int64_t>(issuedAt + accessTtlSeconds));
    access.bind(4, familyId);
    access.exec();
    SQLite::Statement refresh(
        m_db, "INSERT INTO refresh_tokens (token_hash, user_id, expires_at, family_id) VALUES (?, ?, ?, ?)");
    refresh.bind(1, digest(pair.refreshToken).toStdString());
    refresh.bind(2, userId.toStdString());
    refresh.bind(3, static_cast<int64_t>(issuedAt + kRefreshTtlSeconds));
    refresh.bind(4, familyId);
    refresh.exec();
}

std::optional<QString> BackendDatabase::userForAccessToken(const QString &token)
{
    SQLite::Statement st(m_db, "SELECT user_id FROM access_tokens WHERE token_hash = ? AND expires_at > ?");
    st.bind(1, digest(token).toStdString());
    st.bind(2, static_cast<int64_t>(nowSeconds()));
    if (!st.executeStep())
        return std::nullopt;
    return QString::fromStdString(st.getColumn(0).getString());
}

// Ignores the expiry, which lets BackendServer::checkAccess() tell an expired token from an
// unknown one.
bool BackendDatabase::accessTokenKnown(const QString &token)
{
    SQLite::Statement st(m_db, "SELECT 1 FROM access_tokens WHERE token_hash = ?");
    st.bind(1, digest(token).toStdString());
    return st.executeStep();
}

// An unknown, expired or racing token returns none and changes nothing. A token spent earlier ends
// its family and also returns none. Only an unspent one is marked, linked to its successor and
// answered with a new pair.
std::optional<BackendDatabase::TokenPair> BackendDatabase::rotateRefreshToken(const QString &refreshToken)
{
    const qint64 now = nowSeconds();
    const std::string hash = digest(refreshToken).toStdString();
    QString userId;
    QString family;
    bool spent = false;
    bool racing = false;
    {
        // A token spent moments ago whose successor has not been used yet is the same device
        // renewing twice at once (two requests met the same expiry): the second renewal is
        // refused, the first one's tokens stay good.
        SQLite::Statement st(m_db,
                             "SELECT r.user_id, r.family_id, r.spent_at, "
                             "r.spent_at >= ? AND s.token_hash IS NOT NULL AND s.spent_at IS NULL "
                             "FROM refresh_tokens r LEFT JOIN refresh_tokens s ON s.token_hash = r.successor_hash "
                             "WHERE r.token_hash = ? AND r.expires_at > ?");
        // With now at 1000, a token spent at 940 still counts as racing and one spent at 939 does
        // not. The join also demands that the successor row exists and is itself unspent.
        st.bind(1, static_cast<int64_t>(now - kRenewalRaceSeconds));
        st.bind(2, hash);
        st.bind(3, static_cast<int64_t>(now));
        if (!st.executeStep())
            return std::nullopt;
        userId = QString::fromStdString(st.getColumn(0).getString());
        // A NULL family_id arrives as an empty string, which the isEmpty() tests below rely on.
        family = QString::fromStdString(st.getColumn(1).getString());
        spent = !st.getColumn(2).isNull();
        racing = spent && st.getColumn(3).getInt() == 1;
    }
    if (racing)
        return std::nullopt;
    SQLite::Transaction tx(m_db);
    if (spent) {
        // Used before: whoever holds the family's newer tokens may not be the user.
        for (const char *sql :
             {"DELETE FROM access_tokens WHERE family_id = ?", "DELETE FROM refresh_tokens WHERE family_id = ?"}) {
            SQLite::Statement end(m_db, sql);
            end.bind(1, family.toStdString());
            end.exec();
        }
        // A token without a family matched neither delete above, so its own row is removed by
        // digest.
        if (family.isEmpty()) {
            SQLite::Statement end(m_db, "DELETE FROM refresh_tokens WHERE token_hash = ?");
            end.bind(1, hash);
            end.exec();
        }
        // The refusal must commit too, or leaving the function would roll the deletions back.
        tx.commit();
        return std::nullopt;
    }
    const TokenPair pair{randomToken(), randomToken()};
    // The row is marked rather than deleted, so that a second use can be recognised until the
    // token expires.
    SQLite::Statement spend(m_db, "UPDATE refresh_tokens SET spent_at = ?, successor_hash = ? WHERE token_hash = ?");
    spend.bind(1, static_cast<int64_t>(now));
    spend.bind(2, digest(pair.refreshToken).toStdString());
    spend.bind(3, hash);
    spend.exec();
    // Cannot remove the row just spent, because the lookup required it to expire after now.
    SQLite::Statement expired(m_db, "DELETE FROM refresh_tokens WHERE expires_at <= ?");
    expired.bind(1, static_cast<int64_t>(now));
    expired.exec();
    if (family.isEmpty())
        family = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A renewed access token lasts 3600 seconds, whatever lifetime the earlier one was issued
    // with.
    insertTokens(pair, userId, now, 3600, family);
    tx.commit();
    return pair;
}

void BackendDatabase::expireAccessTokens(const QString &userId)
{
    // The rows stay, so the client is told its token has expired rather than that it is invalid,
    // and can renew with its refresh token.
    SQLite::Statement st(m_db, "UPDATE access_tokens SET expires_at = ? WHERE user_id = ?");
    st.bind(1, static_cast<int64_t>(nowSeconds() - 1));
    st.bind(2, userId.toStdString());
    st.exec();
}
