/*
 * Keeps the accounts, PINs, sessions, setup tokens, stores and logos of the backend in its SQLite
 * database, reached through the server's db(). Route code typically finds an Account with
 * findAccount, tries a PIN with checkPin, then gets its reply from sessionPayload, which issues
 * tokens and lists the user's stores. PINs are kept as salted digests, and setup and session
 * tokens are looked up by digest. Phone verification is the exception: its state lives in memory,
 * in a child object of the server. Several functions update tables without making them, so
 * ensureSchema must have run first.
 */
#include "account_store.h"

#include "backend_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <atomic>

namespace BackendAccounts {

namespace {

// 15 minutes, 900 seconds. checkPin adds this to the current time, so the lock is stored as an end
// time and runs out without any clean-up step.
constexpr qint64 kLockSeconds = 15 * 60;
constexpr qint64 kSetupTokenSeconds = 30 * 60;
// Atomic because it can be changed while another thread is hashing. A new value affects only later
// calls of hashPin: each stored hash carries its own round count, so older PINs still verify.
std::atomic<int> g_pinIterations{100000};

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string s(const QString &v)
{
    return v.toStdString();
}

// Turns an SQL null into a null QString, so callers can test optional columns with isEmpty() and
// need no separate null check.
QString qs(const SQLite::Column &c)
{
    return c.isNull() ? QString() : QString::fromStdString(c.getString());
}

// Binds a text, or null when it is empty.
void bindOrNull(SQLite::Statement &st, int index, const QString &value)
{
    // Null matters for the UNIQUE phone and email columns: SQLite lets many rows hold null there,
    // but a second empty string would break the constraint. Owners made without an e-mail address
    // and salespeople without a phone number depend on this.
    if (value.isEmpty())
        st.bind(index);
    else
        st.bind(index, s(value));
}

// Base64 with "-" and "_" in place of "+" and "/" and no "=" padding, the form JWT parts use, so
// the text can travel in headers and URLs unescaped.
QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The 32 bytes asked for are the full output of one SHA-256 block. hashPin and pinMatches must
// both go through here, since a change of algorithm or length on one side would make every stored
// PIN fail.
QByteArray derive(const QString &pin, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt, iterations, 32);
}

// Derives a digest from the tried PIN with the stored salt and round count, not the current
// setting, and compares it with the stored one.
bool pinMatches(const QString &pin, const QString &hash, const QString &salt, int iterations)
{
    // An account without a complete hash never matches. The column default of 0 rounds falls under
    // this too.
    if (hash.isEmpty() || salt.isEmpty() || iterations <= 0)
        return false;
    const QByteArray expected = QByteArray::fromBase64(hash.toLatin1());
    const QByteArray actual = derive(pin, QByteArray::fromBase64(salt.toLatin1()), iterations);
    if (expected.size() != actual.size())
        return false;
    // Collects the differences of all bytes instead of stopping at the first, so the time taken
    // does not tell how many leading bytes were right. One differing bit anywhere leaves diff
    // non-zero.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(expected.at(i) ^ actual.at(i));
    return diff == 0;
}

// Writes the counter and the lock together, so each outcome in checkPin replaces both. A
// lockedUntil of 0 is stored as null, which findAccount reads back as 0.
void recordPinResult(BackendServer &server, const QString &userId, int failedAttempts, qint64 lockedUntil)
{
    SQLite::Statement st(server.db().sql(),
                         "UPDATE accounts SET failed_attempts = ?, locked_until = ? WHERE user_id = ?");
    st.bind(1, failedAttempts);
    if (lockedUntil > 0)
        st.bind(2, static_cast<int64_t>(lockedUntil));
    else
        st.bind(2);
    st.bind(3, s(userId));
    st.exec();
}

// The result is joined into the SQL text of findAccount, because a column name cannot be a bound
// parameter. It must therefore stay one of these fixed literals and never come from input.
const char *keyColumn(AccountKey key)
{
    switch (key) {
    case AccountKey::Phone:
        return "phone";
    case AccountKey::Email:
        return "email";
    case AccountKey::UserId:
        break;
    }
    return "user_id";
}

// Kept as a child of the server, so it lives as long as the server.
struct VerificationHolder : QObject {
    using QObject::QObject;
    PhoneVerification state;
};

} // namespace

// ---------------------------------------------------------------- schema

void ensureSchema(BackendServer &server)
{
    server.ensureTables("accounts", R"sql(
        CREATE TABLE IF NOT EXISTS accounts (
            user_id TEXT PRIMARY KEY REFERENCES users(id),
            phone TEXT UNIQUE,
            email TEXT UNIQUE COLLATE NOCASE,
            full_name TEXT NOT NULL DEFAULT '',
            pin_hash TEXT,
            pin_salt TEXT,
            pin_iterations INTEGER NOT NULL DEFAULT 0,
            failed_attempts INTEGER NOT NULL DEFAULT 0,
            locked_until INTEGER,
            must_change_pin INTEGER NOT NULL DEFAULT 0,
            permissions TEXT NOT NULL DEFAULT '{}',
            referral_code TEXT
        );
        CREATE TABLE IF NOT EXISTS store_details (
            store_id TEXT PRIMARY KEY REFERENCES stores(id),
            category TEXT NOT NULL DEFAULT 'general',
            city TEXT NOT NULL DEFAULT '',
            address TEXT,
            currency TEXT NOT NULL DEFAULT 'XAF',
            business_type TEXT NOT NULL DEFAULT 'retail',
            receipt_template TEXT,
            invite_code TEXT
        );
        CREATE TABLE IF NOT EXISTS setup_tokens (
            token_hash TEXT PRIMARY KEY,
            purpose TEXT NOT NULL,
            phone TEXT,
            user_id TEXT,
            pin_hash TEXT,
            pin_salt TEXT,
            pin_iterations INTEGER,
            expires_at INTEGER NOT NULL
        );
    )sql");
}

// ---------------------------------------------------------------- accounts and PINs

std::optional<Account> findAccount(BackendServer &server, AccountKey key, const QString &value)
{
    // Looks up one row by a unique column, so at most one can match. The inner join on users
    // supplies the role and also means that an account without its users row is not found.
    ensureSchema(server);
    const std::string sql = std::string("SELECT a.user_id, u.role, a.phone, a.email, a.full_name, a.pin_hash, "
                                        "a.pin_salt, a.pin_iterations, a.failed_attempts, a.locked_until, "
                                        "a.must_change_pin, a.permissions FROM accounts a "
                                        "JOIN users u ON u.id = a.user_id WHERE a.") +
                            keyColumn(key) + " = ?";
    SQLite::Statement st(server.db().sql(), sql);
    // An empty phone or e-mail finds nobody here: addAccount stores a missing one as null, and in
    // SQL null equals no value.
    st.bind(1, s(value));
    if (!st.executeStep())
        return std::nullopt;
    Account a;
    a.userId = qs(st.getColumn(0));
    a.role = qs(st.getColumn(1));
    a.phone = qs(st.getColumn(2));
    a.email = qs(st.getColumn(3));
    a.fullName = qs(st.getColumn(4));
    a.pinHash = qs(st.getColumn(5));
    a.pinSalt = qs(st.getColumn(6));
    a.pinIterations = st.getColumn(7).getInt();
    a.failedAttempts = st.getColumn(8).getInt();
    // 0 stands for "not locked" in Account, which lets checkPin compare times without a null case.
    a.lockedUntil = st.getColumn(9).isNull() ? 0 : st.getColumn(9).getInt64();
    a.mustChangePin = st.getColumn(10).getInt() != 0;
    // Text that is not a JSON object gives an empty object, so damaged permissions grant no flags.
    a.permissions = QJsonDocument::fromJson(qs(st.getColumn(11)).toUtf8()).object();
    return a;
}

PinHash hashPin(const QString &pin)
{
    QByteArray salt(16, Qt::Uninitialized);
    // Fills the 16 salt bytes as four 32-bit words from the system generator. The salt was created
    // uninitialized, so its length must stay a multiple of 4 or the last bytes would keep whatever
    // was in memory.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    // Read once, so that the count used for the digest and the count returned with it are the same
    // even if the setting changes in between.
    const int iterations = g_pinIterations.load();
    return {QString::fromLatin1(derive(pin, salt, iterations).toBase64()), QString::fromLatin1(salt.toBase64()),
            iterations};
}

QString addAccount(BackendServer &server, const NewAccount &account, const QString &storeId)
{
    ensureSchema(server);
    // Rolls back when it is destroyed without a commit. If the insert throws, for example because
    // the phone number is already taken, no account is left half made.
    SQLite::Transaction tx(server.db().sql());
    const QString userId = server.db().createUser(account.fullName, account.role);
    SQLite::Statement st(server.db().sql(),
                         "INSERT INTO accounts (user_id, phone, email, full_name, pin_hash, pin_salt, pin_iterations, "
                         "must_change_pin, permissions, referral_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, s(userId));
    bindOrNull(st, 2, account.phone);
    bindOrNull(st, 3, account.email);
    st.bind(4, s(account.fullName));
    st.bind(5, s(account.pin.hash));
    st.bind(6, s(account.pin.salt));
    st.bind(7, account.pin.iterations);
    st.bind(8, account.mustChangePin ? 1 : 0);
    st.bind(9, QJsonDocument(account.permissions).toJson(QJsonDocument::Compact).toStdString());
    bindOrNull(st, 10, account.referral);
    st.exec();
    // An owner is added without a store, as createOwner does; the store follows later through
    // createStore, which needs the new user's id.
    if (!storeId.isEmpty())
        server.db().addStoreMember(storeId, userId, account.role);
    tx.commit();
    return userId;
}

bool validPin(const QString &pin)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}$"));
    return re.match(pin).hasMatch();
}

bool validPhone(const QString &phone)
{
    // A plus sign, then 7 to 15 digits of which the first is not zero: "+237650000001" has 12 and
    // passes, while "0650000001" fails for want of the plus sign.
    static const QRegularExpression re(QStringLiteral("^\\+[1-9][0-9]{6,14}$"));
    return re.match(phone).hasMatch();
}

bool validEmail(const QString &email)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && re.match(email).hasMatch();
}

// Works from the counter and lock in the Account passed in, not from a new read, and does not
// update that object. Callers therefore need a freshly loaded account for every try.
PinCheck checkPin(BackendServer &server, const Account &a, const QString &pin, int maxAttempts)
{
    const qint64 now = nowSeconds();
    // While the lock holds, even the right PIN is refused, and the try is not counted, so repeated
    // tries do not extend the lock. At the very second of lockedUntil the lock is already over.
    if (a.lockedUntil > now)
        return {PinCheck::Locked, 0, a.lockedUntil};
    const int failedBefore = a.lockedUntil > 0 ? 0 : a.failedAttempts; // an expired lock starts afresh
    if (pinMatches(pin, a.pinHash, a.pinSalt, a.pinIterations)) {
        recordPinResult(server, a.userId, 0, 0);
        return {PinCheck::Match, 0, 0};
    }
    // With a limit of 5 and one earlier failure, a wrong PIN gives failed = 2 and 3 attempts left;
    // with four earlier failures it reaches 5 and locks. Since all routes share the counter, three
    // failures at sign-in followed by one wrong PIN under the limit of 3 give 4, which locks at
    // once.
    const int failed = failedBefore + 1;
    if (failed >= maxAttempts) {
        // The counter goes back to 0 as the lock is set, so the account has its full number of
        // tries again once the lock has run out.
        recordPinResult(server, a.userId, 0, now + kLockSeconds);
        return {PinCheck::Locked, 0, now + kLockSeconds};
    }
    recordPinResult(server, a.userId, failed, 0);
    return {PinCheck::Wrong, maxAttempts - failed, 0};
}

void setPin(BackendServer &server, const QString &userId, const PinHash &h, bool clearMustChange)
{
    // The CASE keeps must_change_pin as it was when clearMustChange is false. Resetting the
    // counter and the lock in the same statement lets the user sign in with the new PIN straight
    // away.
    SQLite::Statement st(server.db().sql(),
                         "UPDATE accounts SET pin_hash = ?, pin_salt = ?, pin_iterations = ?, failed_attempts = 0, "
                         "locked_until = NULL, must_change_pin = CASE WHEN ? THEN 0 ELSE must_change_pin END "
                         "WHERE user_id = ?");
    st.bind(1, s(h.hash));
    st.bind(2, s(h.salt));
    st.bind(3, h.iterations);
    st.bind(4, clearMustChange ? 1 : 0);
    st.bind(5, s(userId));
    st.exec();
}

void setPermissions(BackendServer &server, const QString &userId, const QJsonObject &permissions)
{
    // Replaces the whole object: flags missing from the new one are gone, not kept. A caller
    // changing a single flag must pass the others too.
    SQLite::Statement st(server.db().sql(), "UPDATE accounts SET permissions = ? WHERE user_id = ?");
    st.bind(1, QJsonDocument(permissions).toJson(QJsonDocument::Compact).toStdString());
    st.bind(2, s(userId));
    st.exec();
}

QString randomPin()
{
    // Pads with zeros to four characters, so 42 becomes "0042" and the result has the form
    // validPin expects.
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QLatin1Char('0'));
}

void setTemporaryPin(BackendServer &server, const QString &userId, const QString &pin)
{
    // Passing false leaves the flag to the statement below, which sets it whatever it was before.
    setPin(server, userId, hashPin(pin), false);
    SQLite::Statement st(server.db().sql(), "UPDATE accounts SET must_change_pin = 1 WHERE user_id = ?");
    st.bind(1, s(userId));
    st.exec();
}

QJsonObject userJson(const Account &a)
{
    // A missing phone or e-mail is sent as JSON null and not left out, so the keys are present in
    // every reply. Permissions appear for salespeople only, as holdsRight does not consult them
    // for owners and admins.
    QJsonObject user{{QStringLiteral("id"), a.userId},
                     {QStringLiteral("fullName"), a.fullName},
                     {QStringLiteral("role"), a.role},
                     {QStringLiteral("phone"), a.phone.isEmpty() ? QJsonValue() : QJsonValue(a.phone)},
                     {QStringLiteral("email"), a.email.isEmpty() ? QJsonValue() : QJsonValue(a.email)}};
    if (a.role == QLatin1String("salesperson"))
        user.insert(QStringLiteral("permissions"), a.permissions);
    return user;
}

QJsonObject sessionPayload(BackendServer &server, const Account &a, bool singleStore)
{
    // Stores new tokens on every call, so this is not a plain read: building the payload twice
    // opens two sessions. Existing sessions of the user are left as they are.
    const auto tokens = issueTokens(server, a.userId);
    QJsonObject data{{QStringLiteral("accessToken"), tokens.accessToken},
                     {QStringLiteral("refreshToken"), tokens.refreshToken},
                     {QStringLiteral("user"), userJson(a)}};
    const QJsonArray stores = storeList(server, a.userId, EmployeeSettings::ForSalespersonAccount);
    if (singleStore)
        data.insert(QStringLiteral("store"), stores.isEmpty() ? QJsonValue() : stores.first());
    else
        data.insert(QStringLiteral("stores"), stores);
    return data;
}

void endSession(BackendServer &server, const QString &userId, const QString &accessToken, const QString &refreshToken)
{
    auto &db = server.db().sql();
    if (!refreshToken.isEmpty()) {
        // Requires the user to match as well, so a refresh token belonging to someone else is not
        // deleted by this call.
        SQLite::Statement st(db, "DELETE FROM refresh_tokens WHERE token_hash = ? AND user_id = ?");
        st.bind(1, s(BackendDatabase::digest(refreshToken)));
        st.bind(2, s(userId));
        st.exec();
    }
    SQLite::Statement st(db, "DELETE FROM access_tokens WHERE token_hash = ?");
    st.bind(1, s(BackendDatabase::digest(accessToken)));
    st.exec();
}

void endAllSessions(BackendServer &server, const QString &userId)
{
    for (const char *sql :
         {"DELETE FROM access_tokens WHERE user_id = ?", "DELETE FROM refresh_tokens WHERE user_id = ?"}) {
        SQLite::Statement st(server.db().sql(), sql);
        st.bind(1, s(userId));
        st.exec();
    }
}

namespace {

// The tables of the backend's file with a "store_id" or a "user_id" column, whichever area
// of routes made them.
struct KeyedTable {
    std::string name;
    bool byStore = false;
    bool byUser = false;
};
// Reads the schema at run time, so a table added elsewhere is covered by deleteAccount and
// deleteStore as soon as it has a column of exactly one of these names. The stores and users
// tables are left out because their own rows are keyed by id and need separate handling.
QList<KeyedTable> keyedTables(SQLite::Database &db)
{
    QList<KeyedTable> out;
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('stores', "
                                 "'users') AND name NOT LIKE 'sqlite_%'");
    while (tables.executeStep()) {
        KeyedTable t{tables.getColumn(0).getString()};
        SQLite::Statement columns(db, "SELECT name FROM pragma_table_info(?)");
        columns.bind(1, t.name);
        while (columns.executeStep()) {
            t.byStore = t.byStore || columns.getColumn(0).getString() == "store_id";
            t.byUser = t.byUser || columns.getColumn(0).getString() == "user_id";
        }
        if (t.byStore || t.byUser)
            out.append(t);
    }
    return out;
}

void deleteWhere(SQLite::Database &db, const std::string &table, const char *column, const QString &value)
{
    // Table and column become part of the SQL text and only the value is bound. Callers pass names
    // read from the schema or literals, and must keep to that.
    SQLite::Statement st(db, "DELETE FROM \"" + table + "\" WHERE " + column + " = ?");
    st.bind(1, s(value));
    st.exec();
}

} // namespace

void deleteAccount(BackendServer &server, const QString &userId)
{
    ensureSchema(server);
    auto &db = server.db().sql();
    const QList<KeyedTable> tables = keyedTables(db);
    SQLite::Transaction tx(db);
    // The user's own rows (sessions, tokens, preferences, the account itself) and
    // memberships; what the user recorded for a store stays with the store.
    deleteWhere(db, "store_members", "user_id", userId);
    for (const KeyedTable &t : tables) {
        // Tables with both columns hold store records and are skipped. The users row also remains,
        // so those records still refer to an existing user.
        if (t.byUser && !t.byStore)
            deleteWhere(db, t.name, "user_id", userId);
    }
    tx.commit();
}

void deleteStore(BackendServer &server, const QString &storeId)
{
    ensureSchema(server);
    auto &db = server.db().sql();
    const QList<KeyedTable> tables = keyedTables(db);
    SQLite::Transaction tx(db);
    // A set, because one person can turn up in several tables, for example as a team member and as
    // the author of a record. It has to be filled before the deletions below, which remove the
    // rows it is read from.
    QSet<QString> people;
    for (const KeyedTable &t : tables) {
        if (!t.byStore || !t.byUser)
            continue;
        SQLite::Statement st(db, "SELECT user_id FROM \"" + t.name + "\" WHERE store_id = ?");
        st.bind(1, s(storeId));
        while (st.executeStep())
            people.insert(qs(st.getColumn(0)));
    }
    for (const KeyedTable &t : tables) {
        if (t.byStore)
            deleteWhere(db, t.name, "store_id", storeId);
    }
    // Comes after the rows that refer to the store, such as its details and logo, so that no
    // foreign key still points at it.
    deleteWhere(db, "stores", "id", storeId);
    tx.commit();
    // Salespeople left without a store lose their account.
    for (const QString &userId : std::as_const(people)) {
        // Owners and admins keep their accounts even without a store. A null user_id in a record
        // became an empty text, for which userRole finds no role, so it is skipped here too.
        if (userRole(server, userId) != QLatin1String("salesperson"))
            continue;
        SQLite::Statement left(db, "SELECT 1 FROM store_members WHERE user_id = ?");
        left.bind(1, s(userId));
        if (!left.executeStep())
            deleteAccount(server, userId);
    }
}

// ---------------------------------------------------------------- setup tokens

QString issueSetupToken(BackendServer &server, const SetupToken &t)
{
    ensureSchema(server);
    const QString token = BackendDatabase::randomToken();
    SQLite::Statement st(server.db().sql(),
                         "INSERT INTO setup_tokens (token_hash, purpose, phone, user_id, pin_hash, pin_salt, "
                         "pin_iterations, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // Only the digest is stored. The returned text is the sole copy of the token, so a client that
    // loses it has to start the step again.
    st.bind(1, s(BackendDatabase::digest(token)));
    st.bind(2, s(t.purpose));
    st.bind(3, s(t.phone));
    st.bind(4, s(t.userId));
    st.bind(5, s(t.pin.hash));
    st.bind(6, s(t.pin.salt));
    st.bind(7, t.pin.iterations);
    // Stored as an end time: a token issued at second 1000 is accepted up to second 2799 and
    // refused from 2800.
    st.bind(8, static_cast<int64_t>(nowSeconds() + kSetupTokenSeconds));
    st.exec();
    return token;
}

// An unknown, expired or wrong-purpose token gives the same empty result, so the caller cannot
// tell these cases apart.
std::optional<SetupToken> takeSetupToken(BackendServer &server, const QString &token, const QStringList &purposes)
{
    ensureSchema(server);
    if (token.isEmpty())
        return std::nullopt;
    const std::string hash = s(BackendDatabase::digest(token));
    SQLite::Statement st(server.db().sql(),
                         "SELECT purpose, phone, user_id, pin_hash, pin_salt, pin_iterations FROM setup_tokens "
                         "WHERE token_hash = ? AND expires_at > ?");
    st.bind(1, hash);
    st.bind(2, static_cast<int64_t>(nowSeconds()));
    if (!st.executeStep())
        return std::nullopt;
    SetupToken t{qs(st.getColumn(0)),
                 qs(st.getColumn(1)),
                 qs(st.getColumn(2)),
                 {qs(st.getColumn(3)), qs(st.getColumn(4)), st.getColumn(5).isNull() ? 0 : st.getColumn(5).getInt()}};
    // Checked before the deletion, so a token shown at the wrong step is not used up and still
    // works at the right one.
    if (!purposes.contains(t.purpose))
        return std::nullopt;
    // Deleting the row is what makes the token single-use; a second call with the same text finds
    // nothing.
    SQLite::Statement del(server.db().sql(), "DELETE FROM setup_tokens WHERE token_hash = ?");
    del.bind(1, hash);
    del.exec();
    return t;
}

// ---------------------------------------------------------------- phone verification

PhoneVerification &phoneVerification(BackendServer &server)
{
    static const QString name = QStringLiteral("kivoPhoneVerification");
    for (QObject *child : server.children()) {
        // The cast is unchecked and relies on the name alone, so no other child of the server may
        // carry this object name.
        if (child->objectName() == name)
            return static_cast<VerificationHolder *>(child)->state;
    }
    auto *holder = new VerificationHolder(&server);
    holder->setObjectName(name);
    // The environment is read once, when the state is first made. Changing the variable later has
    // no effect on this server; setDevMode does that.
    holder->state.devMode = qEnvironmentVariable("KIVO_BACKEND_DEV_MODE") != QLatin1String("0");
    return holder->state;
}

// ---------------------------------------------------------------- stores

QJsonArray storeList(BackendServer &server, const QString &userId, EmployeeSettings settings,
                     const QString &onlyStoreId)
{
    ensureSchema(server);
    // The left joins keep a store in the list even when it has no details row or the user has no
    // account row; the fallbacks below then fill the gaps. An empty onlyStoreId makes the
    // condition true for every store, and rowid settles the order of stores made in the same
    // second.
    SQLite::Statement st(server.db().sql(),
                         "SELECT s.id, s.name, s.owner_id, s.created_at, d.category, d.city, d.address, d.currency, "
                         "d.business_type, d.receipt_template, d.invite_code, m.role, a.permissions, "
                         "a.user_id IS NOT NULL AND u.role = 'salesperson' "
                         "FROM store_members m JOIN stores s ON s.id = m.store_id "
                         "LEFT JOIN store_details d ON d.store_id = s.id "
                         "LEFT JOIN accounts a ON a.user_id = m.user_id "
                         "LEFT JOIN users u ON u.id = m.user_id "
                         "WHERE m.user_id = ? AND (? = '' OR s.id = ?) ORDER BY s.created_at, s.rowid");
    st.bind(1, s(userId));
    st.bind(2, s(onlyStoreId));
    st.bind(3, s(onlyStoreId));
    auto text = [&st](int i, const char *fallback) {
        return st.getColumn(i).isNull() ? QString::fromLatin1(fallback)
                                        : QString::fromStdString(st.getColumn(i).getString());
    };
    QJsonArray out;
    while (st.executeStep()) {
        const QString role = text(11, "");
        QJsonObject store{{QStringLiteral("id"), text(0, "")},
                          {QStringLiteral("name"), text(1, "")},
                          {QStringLiteral("ownerId"), text(2, "")},
                          {QStringLiteral("createdAt"), isoUtc(st.getColumn(3).getInt64())},
                          {QStringLiteral("category"), text(4, "general")},
                          {QStringLiteral("city"), text(5, "")},
                          {QStringLiteral("currency"), text(7, "XAF")},
                          {QStringLiteral("businessType"), text(8, "retail")},
                          {QStringLiteral("role"), role}};
        if (!st.getColumn(6).isNull())
            store.insert(QStringLiteral("address"), text(6, ""));
        if (const QString logo = storeLogoUrl(server, text(0, "")); !logo.isEmpty())
            store.insert(QStringLiteral("logoUrl"), logo);
        if (!st.getColumn(9).isNull())
            store.insert(QStringLiteral("receiptTemplate"), QJsonDocument::fromJson(text(9, "").toUtf8()).object());
        // The invite code goes only to owners and admins of this store, judged by the membership
        // role and not by the user's own role.
        if ((role == QLatin1String("owner") || role == QLatin1String("admin")) && !st.getColumn(10).isNull())
            store.insert(QStringLiteral("inviteCode"), text(10, ""));
        // Column 13 tells whether the user's account is a salesperson's; it reads as 0 when the
        // account or user is missing. The two modes differ for someone whose role in a store is
        // not their own role.
        const bool withSettings = settings == EmployeeSettings::ForSalespersonAccount
                                      ? st.getColumn(13).getInt() != 0
                                      : role == QLatin1String("salesperson");
        if (withSettings)
            store.insert(QStringLiteral("employeeSettings"), QJsonDocument::fromJson(text(12, "{}").toUtf8()).object());
        out.append(store);
    }
    return out;
}

QString memberRole(BackendServer &server, const QString &storeId, const QString &userId)
{
    SQLite::Statement st(server.db().sql(), "SELECT role FROM store_members WHERE store_id = ? AND user_id = ?");
    st.bind(1, s(storeId));
    st.bind(2, s(userId));
    return st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()) : QString();
}

bool holdsRight(BackendServer &server, const QString &storeId, const QString &userId, const MemberRight &right)
{
    // The checks run from cheap to costly: membership first, then the roles that hold everything,
    // then the kind of right. The account is loaded only when a permission flag has to decide.
    const QString role = memberRole(server, storeId, userId);
    if (role.isEmpty())
        return false;
    if (role == QLatin1String("owner") || role == QLatin1String("admin"))
        return true;
    switch (right.kind) {
    case MemberRight::Kind::AnyMember:
        return true;
    case MemberRight::Kind::OwnerOnly:
        return false;
    case MemberRight::Kind::AnyFlag:
        break;
    }
    const auto account = findAccount(server, AccountKey::UserId, userId);
    if (!account)
        return false;
    // One flag is enough, and an empty list grants nothing. The value must be a JSON boolean: the
    // number 1 or the text "true" does not count.
    for (const QString &flag : right.flags)
        if (account->permissions.value(flag).toBool(false) && account->permissions.value(flag).isBool())
            return true;
    return false;
}

QString userRole(BackendServer &server, const QString &userId)
{
    SQLite::Statement st(server.db().sql(), "SELECT role FROM users WHERE id = ?");
    st.bind(1, s(userId));
    return st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()) : QString();
}

void setStoreDetail(BackendServer &server, const QString &storeId, StoreDetail detail, const QString &value, bool null)
{
    // The column name is joined into the SQL below, so it is chosen from fixed literals. Address
    // is the starting value and its case changes nothing.
    const char *column = "address";
    switch (detail) {
    case StoreDetail::BusinessType:
        column = "business_type";
        break;
    case StoreDetail::Currency:
        column = "currency";
        break;
    case StoreDetail::ReceiptTemplate:
        column = "receipt_template";
        break;
    case StoreDetail::Address:
        break;
    }
    // A store made without details (the test sessions' stores) gets its row first, so that the
    // change is kept rather than answered as done and lost.
    SQLite::Statement row(server.db().sql(), "INSERT OR IGNORE INTO store_details (store_id) VALUES (?)");
    row.bind(1, s(storeId));
    row.exec();
    SQLite::Statement st(server.db().sql(),
                         std::string("UPDATE store_details SET ") + column + " = ? WHERE store_id = ?");
    // Null suits only the address and the receipt template; the table declares currency and
    // business_type NOT NULL, so the update would fail for them.
    if (null)
        st.bind(1);
    else
        st.bind(1, s(value));
    st.bind(2, s(storeId));
    st.exec();
}

QString storeCity(BackendServer &server, const QString &storeId)
{
    ensureSchema(server);
    SQLite::Statement st(server.db().sql(), "SELECT city FROM store_details WHERE store_id = ?");
    st.bind(1, s(storeId));
    return st.executeStep() ? qs(st.getColumn(0)) : QString();
}

// ---------------------------------------------------------------- logos and commission rates

namespace {
// Made when missing, on every use: a request rolled back may have made them first.
void ensureStoreExtras(BackendServer &server)
{
    server.db().sql().exec(R"sql(
        CREATE TABLE IF NOT EXISTS store_logos (
            store_id TEXT PRIMARY KEY REFERENCES stores(id),
            logo_url TEXT NOT NULL,
            logo_public_id TEXT,
            updated_at INTEGER NOT NULL
        );
    )sql");
}
} // namespace

QString storeLogoUrl(BackendServer &server, const QString &storeId)
{
    ensureStoreExtras(server);
    SQLite::Statement st(server.db().sql(), "SELECT logo_url FROM store_logos WHERE store_id = ?");
    st.bind(1, s(storeId));
    return st.executeStep() ? qs(st.getColumn(0)) : QString();
}

void setStoreLogo(BackendServer &server, const QString &storeId, const QString &url, const QString &publicId)
{
    ensureStoreExtras(server);
    // Removing the row, not blanking it, matches storeLogoUrl, which answers with an empty text
    // when no row exists; logo_url may not be null either.
    if (url.isEmpty()) {
        SQLite::Statement del(server.db().sql(), "DELETE FROM store_logos WHERE store_id = ?");
        del.bind(1, s(storeId));
        del.exec();
        return;
    }
    // REPLACE drops the store's earlier row, so nothing of the old logo is kept: an empty publicId
    // leaves null even if the previous logo had one.
    SQLite::Statement st(server.db().sql(), "INSERT OR REPLACE INTO store_logos (store_id, logo_url, logo_public_id, "
                                            "updated_at) VALUES (?, ?, ?, ?)");
    st.bind(1, s(storeId));
    st.bind(2, s(url));
    bindOrNull(st, 3, publicId);
    st.bind(4, static_cast<int64_t>(nowSeconds()));
    st.exec();
}

QString isoUtc(qint64 epochSeconds)
{
    // Second 0 gives "1970-01-01T00:00:00.000Z". The milliseconds are always zero, as the input
    // holds whole seconds.
    return QDateTime::fromSecsSinceEpoch(epochSeconds, Qt::UTC).toString(Qt::ISODateWithMs);
}

// ---------------------------------------------------------------- seeding

QString createOwner(BackendServer &server, const QString &phone, const QString &pin, const QString &fullName)
{
    return addAccount(server, {QStringLiteral("owner"), phone, {}, fullName, hashPin(pin)});
}

QString createStore(BackendServer &server, const QString &ownerId, const QString &name, const QJsonObject &details)
{
    ensureSchema(server);
    const QString storeId = server.db().createStore(ownerId, name);
    SQLite::Statement st(server.db().sql(),
                         "INSERT INTO store_details (store_id, category, city, address, currency, business_type, "
                         "receipt_template, invite_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // A value that is missing, empty or not a string takes the fallback. The fallbacks equal the
    // column defaults in ensureSchema and those in storeList, so the three places should change
    // together.
    auto text = [&](const char *key, const char *fallback) {
        const QJsonValue v = details.value(QLatin1String(key));
        return v.isString() && !v.toString().isEmpty() ? v.toString() : QString::fromLatin1(fallback);
    };
    st.bind(1, s(storeId));
    st.bind(2, s(text("category", "general")));
    st.bind(3, s(text("city", "")));
    // Unlike the fields above, an empty address is kept as given; only a missing or non-string one
    // becomes null, and storeList then leaves the key out.
    if (details.value(QStringLiteral("address")).isString())
        st.bind(4, s(details.value(QStringLiteral("address")).toString()));
    else
        st.bind(4);
    st.bind(5, s(text("currency", "XAF")));
    st.bind(6, s(text("businessType", "retail")));
    if (details.value(QStringLiteral("receiptTemplate")).isObject())
        st.bind(7, QJsonDocument(details.value(QStringLiteral("receiptTemplate")).toObject())
                       .toJson(QJsonDocument::Compact)
                       .toStdString());
    else
        st.bind(7);
    // The first eight characters of a random token, in capitals. The column has no uniqueness
    // constraint, so nothing here rules out two stores with the same code.
    st.bind(8, s(BackendDatabase::randomToken().left(8).toUpper()));
    st.exec();
    return storeId;
}

QString createSalesperson(BackendServer &server, const QString &storeId, const QString &email, const QString &pin,
                          const QString &fullName, const QJsonObject &permissions, bool mustChangePin)
{
    // Passes no phone number, which addAccount stores as null; the e-mail address is what
    // identifies the account at sign-in.
    return addAccount(server,
                      {QStringLiteral("salesperson"), {}, email, fullName, hashPin(pin), mustChangePin, permissions},
                      storeId);
}

Tokens issueTokens(BackendServer &server, const QString &userId, qint64 accessTtlSeconds)
{
    // One reading of the clock serves "iat", "exp" and saveTokens, so the expiry the client reads
    // is worked out from the same values the database is given. With now = 1000 and 3600 seconds
    // to live, "exp" is 4600.
    const qint64 now = nowSeconds();
    const QByteArray header = b64url(R"({"alg":"none","typ":"JWT"})");
    const QByteArray payload = b64url(QJsonDocument(QJsonObject{{QStringLiteral("sub"), userId},
                                                                {QStringLiteral("iat"), now},
                                                                {QStringLiteral("exp"), now + accessTtlSeconds}})
                                          .toJson(QJsonDocument::Compact));
    // The random text stands where a JWT has its signature. It makes two tokens issued to one user
    // in the same second differ, though their header and payload are identical.
    const Tokens t{QString::fromLatin1(header + '.' + payload + '.') + BackendDatabase::randomToken(),
                   BackendDatabase::randomToken()};
    server.db().saveTokens(t, userId, now, accessTtlSeconds);
    return t;
}

std::optional<QString> devVerificationCode(BackendServer &server, const QString &phone)
{
    const PhoneVerification &verification = phoneVerification(server);
    const auto it = verification.lastDevCode.constFind(phone);
    if (it == verification.lastDevCode.constEnd())
        return std::nullopt;
    return *it;
}

void setDevMode(BackendServer &server, bool on)
{
    phoneVerification(server).devMode = on;
}

bool devMode(BackendServer &server)
{
    return phoneVerification(server).devMode;
}

void setPinHashIterations(int iterations)
{
    // At least one round, because pinMatches rejects hashes with a count of 0 or less, and a PIN
    // hashed that way could never be matched.
    g_pinIterations = std::max(1, iterations);
}

} // namespace BackendAccounts
