#pragma once

#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>
#include <optional>

// The backend's own SQLite file: users, stores, store members and sessions. Tokens are
// random and only their SHA-256 digests are stored. The file (and its journal) is readable
// by its owner only. The tokens of one sign-in form a family: each refresh hands out a new
// pair of the family and spends the refresh token used; a spent refresh token used again
// means it was copied, and ends the whole family.
class BackendDatabase {
public:
    explicit BackendDatabase(const QString &file);

    SQLite::Database &sql() { return m_db; }

    struct TokenPair {
        QString accessToken;
        QString refreshToken;
    };

    QString createUser(const QString &name, const QString &role);
    QString createStore(const QString &ownerId, const QString &name);
    void addStoreMember(const QString &storeId, const QString &userId, const QString &role);
    bool isStoreMember(const QString &storeId, const QString &userId);

    // A new session for the user: an access token valid for accessTtlSeconds and a
    // refresh token valid for 30 days.
    TokenPair issueTokens(const QString &userId, qint64 accessTtlSeconds = 3600);
    // Keeps the digests of a session's tokens: the access token valid for accessTtlSeconds
    // from issuedAt (epoch seconds), the refresh token for 30 days; of the family given, else
    // of a new one.
    void saveTokens(const TokenPair &pair, const QString &userId, qint64 issuedAt, qint64 accessTtlSeconds,
                    const QString &family = {});
    // The user of a valid access token; none for an unknown or expired one.
    std::optional<QString> userForAccessToken(const QString &token);
    bool accessTokenKnown(const QString &token);
    // Exchanges a refresh token for a new pair of its family (the old refresh token is spent).
    // A spent one ends every token of its family; none then, as for an unknown token.
    std::optional<TokenPair> rotateRefreshToken(const QString &refreshToken);
    // Makes every access token of the user expire now (refresh tokens stay valid).
    void expireAccessTokens(const QString &userId);

    static QString randomToken();
    static QString digest(const QString &token);

private:
    void migrate();
    void insertTokens(const TokenPair &pair, const QString &userId, qint64 issuedAt, qint64 accessTtlSeconds,
                      const QString &family);
    SQLite::Database m_db;
};
