#include "backend_database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace {
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}
constexpr qint64 kRefreshTtlSeconds = 30LL * 24 * 3600;
} // namespace

BackendDatabase::BackendDatabase(const QString &file)
    : m_db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
{
    m_db.exec("PRAGMA foreign_keys = ON");
    migrate();
}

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
}

QString BackendDatabase::randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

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

BackendDatabase::TokenPair BackendDatabase::issueTokens(const QString &userId, qint64 accessTtlSeconds)
{
    const TokenPair pair{randomToken(), randomToken()};
    saveTokens(pair, userId, nowSeconds(), accessTtlSeconds);
    return pair;
}

void BackendDatabase::saveTokens(const TokenPair &pair, const QString &userId, qint64 issuedAt, qint64 accessTtlSeconds)
{
    SQLite::Transaction tx(m_db);
    SQLite::Statement access(m_db, "INSERT INTO access_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)");
    access.bind(1, digest(pair.accessToken).toStdString());
    access.bind(2, userId.toStdString());
    access.bind(3, static_cast<int64_t>(issuedAt + accessTtlSeconds));
    access.exec();
    SQLite::Statement refresh(m_db, "INSERT INTO refresh_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)");
    refresh.bind(1, digest(pair.refreshToken).toStdString());
    refresh.bind(2, userId.toStdString());
    refresh.bind(3, static_cast<int64_t>(issuedAt + kRefreshTtlSeconds));
    refresh.exec();
    tx.commit();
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

bool BackendDatabase::accessTokenKnown(const QString &token)
{
    SQLite::Statement st(m_db, "SELECT 1 FROM access_tokens WHERE token_hash = ?");
    st.bind(1, digest(token).toStdString());
    return st.executeStep();
}

std::optional<BackendDatabase::TokenPair> BackendDatabase::rotateRefreshToken(const QString &refreshToken)
{
    QString userId;
    {
        SQLite::Statement st(m_db, "SELECT user_id FROM refresh_tokens WHERE token_hash = ? AND expires_at > ?");
        st.bind(1, digest(refreshToken).toStdString());
        st.bind(2, static_cast<int64_t>(nowSeconds()));
        if (!st.executeStep())
            return std::nullopt;
        userId = QString::fromStdString(st.getColumn(0).getString());
    }
    SQLite::Statement del(m_db, "DELETE FROM refresh_tokens WHERE token_hash = ?");
    del.bind(1, digest(refreshToken).toStdString());
    del.exec();
    return issueTokens(userId);
}

void BackendDatabase::expireAccessTokens(const QString &userId)
{
    SQLite::Statement st(m_db, "UPDATE access_tokens SET expires_at = ? WHERE user_id = ?");
    st.bind(1, static_cast<int64_t>(nowSeconds() - 1));
    st.bind(2, userId.toStdString());
    st.exec();
}
