#include "account_store.h"

#include "backend_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <atomic>

namespace {

constexpr int kMaxPinAttempts = 5;
constexpr qint64 kLockSeconds = 15 * 60;
constexpr qint64 kSetupTokenSeconds = 30 * 60;
constexpr qint64 kCodeSeconds = 10 * 60;
constexpr int kMaxCodeAttempts = 5;
constexpr qint64 kRefreshTtlSeconds = 30LL * 24 * 3600;
std::atomic<int> g_pinIterations{100000};

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string s(const QString &v)
{
    return v.toStdString();
}

QString qs(const SQLite::Column &c)
{
    return c.isNull() ? QString() : QString::fromStdString(c.getString());
}

QString randomToken()
{
    return BackendDatabase::randomToken();
}

QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// ---------------------------------------------------------------- in-memory verification

struct PendingCode {
    QString phone;
    QString code;
    qint64 expiresAt = 0;
    int attempts = 0;
};

struct Proof {
    QString phone;
    qint64 expiresAt = 0;
};

class AccountRuntime : public QObject {
public:
    using QObject::QObject;
    bool devMode = qEnvironmentVariable("KIVO_BACKEND_DEV_MODE") != QLatin1String("0");
    QHash<QString, PendingCode> codes;   // verification id -> code
    QHash<QString, QString> resendTokens; // resend token -> phone
    QHash<QString, Proof> proofs;         // digest of the proof -> number
    QHash<QString, QString> lastDevCode;  // number -> code
};

AccountRuntime &runtime(BackendServer &server)
{
    static const QString name = QStringLiteral("kivoAccountRuntime");
    for (QObject *child : server.children()) {
        if (child->objectName() == name)
            return *static_cast<AccountRuntime *>(child);
    }
    auto *rt = new AccountRuntime(&server);
    rt->setObjectName(name);
    return *rt;
}

// ---------------------------------------------------------------- schema

void ensureSchema(BackendServer &server)
{
    if (server.property("kivoAccountsSchema").toBool())
        return;
    server.db().sql().exec(R"sql(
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
    server.setProperty("kivoAccountsSchema", true);
}

// ---------------------------------------------------------------- PINs

struct PinHash {
    QString hash;
    QString salt;
    int iterations = 0;
};

QByteArray derive(const QString &pin, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt, iterations, 32);
}

PinHash hashPin(const QString &pin)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    const int iterations = g_pinIterations.load();
    return {QString::fromLatin1(derive(pin, salt, iterations).toBase64()), QString::fromLatin1(salt.toBase64()),
            iterations};
}

bool pinMatches(const QString &pin, const QString &hash, const QString &salt, int iterations)
{
    if (hash.isEmpty() || salt.isEmpty() || iterations <= 0)
        return false;
    const QByteArray expected = QByteArray::fromBase64(hash.toLatin1());
    const QByteArray actual = derive(pin, QByteArray::fromBase64(salt.toLatin1()), iterations);
    if (expected.size() != actual.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(expected.at(i) ^ actual.at(i));
    return diff == 0;
}

bool validPin(const QString &pin)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}$"));
    return re.match(pin).hasMatch();
}

bool validPhone(const QString &phone)
{
    static const QRegularExpression re(QStringLiteral("^\\+[1-9][0-9]{6,14}$"));
    return re.match(phone).hasMatch();
}

bool validEmail(const QString &email)
{
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && re.match(email).hasMatch();
}

// ---------------------------------------------------------------- replies

BackendReply validation(const QString &message)
{
    return BackendReply::error(400, QStringLiteral("VALIDATION_ERROR"), message);
}

BackendReply needJsonBody()
{
    return validation(QStringLiteral("A JSON object body is required"));
}

QString isoUtc(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString field(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().trimmed() : QString();
}

// ---------------------------------------------------------------- accounts

struct Account {
    QString userId;
    QString role;
    QString phone;
    QString email;
    QString fullName;
    QString pinHash;
    QString pinSalt;
    int pinIterations = 0;
    int failedAttempts = 0;
    qint64 lockedUntil = 0;
    bool mustChangePin = false;
    QJsonObject permissions;
};

std::optional<Account> findAccount(BackendServer &server, const char *column, const QString &value)
{
    ensureSchema(server);
    const std::string sql = std::string("SELECT a.user_id, u.role, a.phone, a.email, a.full_name, a.pin_hash, a.pin_salt, "
                                        "a.pin_iterations, a.failed_attempts, a.locked_until, a.must_change_pin, "
                                        "a.permissions FROM accounts a JOIN users u ON u.id = a.user_id WHERE a.")
                            + column + " = ?";
    SQLite::Statement st(server.db().sql(), sql);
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
    a.lockedUntil = st.getColumn(9).isNull() ? 0 : st.getColumn(9).getInt64();
    a.mustChangePin = st.getColumn(10).getInt() != 0;
    a.permissions = QJsonDocument::fromJson(qs(st.getColumn(11)).toUtf8()).object();
    return a;
}

QJsonObject userJson(const Account &a)
{
    QJsonObject user{{QStringLiteral("id"), a.userId},
                     {QStringLiteral("fullName"), a.fullName},
                     {QStringLiteral("role"), a.role},
                     {QStringLiteral("phone"), a.phone.isEmpty() ? QJsonValue() : QJsonValue(a.phone)},
                     {QStringLiteral("email"), a.email.isEmpty() ? QJsonValue() : QJsonValue(a.email)}};
    if (a.role == QLatin1String("salesperson"))
        user.insert(QStringLiteral("permissions"), a.permissions);
    return user;
}

QJsonObject storeJsonFor(BackendServer &server, const QString &storeId, const QString &userId)
{
    ensureSchema(server);
    SQLite::Statement st(server.db().sql(),
                         "SELECT s.id, s.name, s.owner_id, s.created_at, d.category, d.city, d.address, d.currency, "
                         "d.business_type, d.receipt_template, d.invite_code, m.role "
                         "FROM stores s LEFT JOIN store_details d ON d.store_id = s.id "
                         "LEFT JOIN store_members m ON m.store_id = s.id AND m.user_id = ? WHERE s.id = ?");
    st.bind(1, s(userId));
    st.bind(2, s(storeId));
    if (!st.executeStep())
        return {};
    QJsonObject store{{QStringLiteral("id"), qs(st.getColumn(0))},
                      {QStringLiteral("name"), qs(st.getColumn(1))},
                      {QStringLiteral("ownerId"), qs(st.getColumn(2))},
                      {QStringLiteral("createdAt"), isoUtc(st.getColumn(3).getInt64())},
                      {QStringLiteral("category"),
                       st.getColumn(4).isNull() ? QStringLiteral("general") : qs(st.getColumn(4))},
                      {QStringLiteral("city"), qs(st.getColumn(5))},
                      {QStringLiteral("currency"),
                       st.getColumn(7).isNull() ? QStringLiteral("XAF") : qs(st.getColumn(7))},
                      {QStringLiteral("businessType"),
                       st.getColumn(8).isNull() ? QStringLiteral("retail") : qs(st.getColumn(8))},
                      {QStringLiteral("role"), qs(st.getColumn(11))}};
    if (!st.getColumn(6).isNull())
        store.insert(QStringLiteral("address"), qs(st.getColumn(6)));
    if (!st.getColumn(9).isNull()) {
        const QJsonObject tpl = QJsonDocument::fromJson(qs(st.getColumn(9)).toUtf8()).object();
        store.insert(QStringLiteral("receiptTemplate"), tpl);
    }
    const QString role = qs(st.getColumn(11));
    if (role == QLatin1String("owner") || role == QLatin1String("admin")) {
        if (!st.getColumn(10).isNull())
            store.insert(QStringLiteral("inviteCode"), qs(st.getColumn(10)));
    }
    return store;
}

QJsonArray storesOf(BackendServer &server, const QString &userId, const std::optional<Account> &account)
{
    SQLite::Statement st(server.db().sql(),
                         "SELECT m.store_id FROM store_members m JOIN stores s ON s.id = m.store_id "
                         "WHERE m.user_id = ? ORDER BY s.created_at, s.rowid");
    st.bind(1, s(userId));
    QStringList ids;
    while (st.executeStep())
        ids << qs(st.getColumn(0));
    QJsonArray out;
    for (const QString &id : ids) {
        QJsonObject store = storeJsonFor(server, id, userId);
        if (account && account->role == QLatin1String("salesperson"))
            store.insert(QStringLiteral("employeeSettings"), account->permissions);
        out.append(store);
    }
    return out;
}

QJsonObject sessionPayload(BackendServer &server, const Account &a, bool singleStore)
{
    const auto tokens = BackendAccounts::issueTokens(server, a.userId);
    QJsonObject data{{QStringLiteral("accessToken"), tokens.accessToken},
                     {QStringLiteral("refreshToken"), tokens.refreshToken},
                     {QStringLiteral("user"), userJson(a)}};
    const QJsonArray stores = storesOf(server, a.userId, a);
    if (singleStore)
        data.insert(QStringLiteral("store"), stores.isEmpty() ? QJsonValue() : stores.first());
    else
        data.insert(QStringLiteral("stores"), stores);
    return data;
}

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

BackendReply lockedReply(qint64 lockedUntil)
{
    const qint64 remaining = std::max<qint64>(1, (lockedUntil - nowSeconds() + 59) / 60);
    QJsonObject err{{QStringLiteral("code"), QStringLiteral("ACCOUNT_LOCKED")},
                    {QStringLiteral("message"),
                     QStringLiteral("Too many wrong PINs. Try again in %1 minutes.").arg(remaining)},
                    {QStringLiteral("lockedMinutes"), static_cast<int>(remaining)}};
    return BackendReply::json(QJsonObject{{QStringLiteral("error"), err}}, 423);
}

// Checks the PIN against the account's lock and counter; none when it matches.
std::optional<BackendReply> checkPin(BackendServer &server, const Account &a, const QString &pin)
{
    const qint64 now = nowSeconds();
    if (a.lockedUntil > now)
        return lockedReply(a.lockedUntil);
    const int failedBefore = a.lockedUntil > 0 ? 0 : a.failedAttempts; // an expired lock starts afresh
    if (pinMatches(pin, a.pinHash, a.pinSalt, a.pinIterations)) {
        recordPinResult(server, a.userId, 0, 0);
        return std::nullopt;
    }
    const int failed = failedBefore + 1;
    if (failed >= kMaxPinAttempts) {
        recordPinResult(server, a.userId, 0, now + kLockSeconds);
        return lockedReply(now + kLockSeconds);
    }
    recordPinResult(server, a.userId, failed, 0);
    const int left = kMaxPinAttempts - failed;
    QJsonObject err{{QStringLiteral("code"), QStringLiteral("WRONG_PIN")},
                    {QStringLiteral("message"), left == 1 ? QStringLiteral("Wrong PIN. 1 attempt remaining.")
                                                          : QStringLiteral("Wrong PIN. %1 attempts remaining.").arg(left)},
                    {QStringLiteral("attemptsRemaining"), left}};
    return BackendReply::json(QJsonObject{{QStringLiteral("error"), err}}, 401);
}

void setPin(BackendServer &server, const QString &userId, const PinHash &h, bool clearMustChange)
{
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

// ---------------------------------------------------------------- setup tokens

struct SetupToken {
    QString purpose;
    QString phone;
    QString userId;
    PinHash pin;
};

QString issueSetupToken(BackendServer &server, const SetupToken &t)
{
    ensureSchema(server);
    const QString token = randomToken();
    SQLite::Statement st(server.db().sql(),
                         "INSERT INTO setup_tokens (token_hash, purpose, phone, user_id, pin_hash, pin_salt, "
                         "pin_iterations, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, s(BackendDatabase::digest(token)));
    st.bind(2, s(t.purpose));
    st.bind(3, s(t.phone));
    st.bind(4, s(t.userId));
    st.bind(5, s(t.pin.hash));
    st.bind(6, s(t.pin.salt));
    st.bind(7, t.pin.iterations);
    st.bind(8, static_cast<int64_t>(nowSeconds() + kSetupTokenSeconds));
    st.exec();
    return token;
}

// Takes a valid setup token of one of the purposes (it can be used once).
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
    SetupToken t{qs(st.getColumn(0)), qs(st.getColumn(1)), qs(st.getColumn(2)),
                 {qs(st.getColumn(3)), qs(st.getColumn(4)), st.getColumn(5).isNull() ? 0 : st.getColumn(5).getInt()}};
    if (!purposes.contains(t.purpose))
        return std::nullopt;
    SQLite::Statement del(server.db().sql(), "DELETE FROM setup_tokens WHERE token_hash = ?");
    del.bind(1, hash);
    del.exec();
    return t;
}

BackendReply invalidSetupToken()
{
    return BackendReply::error(401, QStringLiteral("INVALID_SETUP_TOKEN"),
                               QStringLiteral("This step has expired. Please start again."));
}

// ---------------------------------------------------------------- routes

BackendReply checkPhone(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString phone = field(r.json(), "phone");
    if (!validPhone(phone))
        return validation(QStringLiteral("A phone number in international form is required"));
    return BackendReply::data(QJsonObject{{QStringLiteral("registered"), findAccount(server, "phone", phone).has_value()}});
}

BackendReply sendCode(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString phone = field(r.json(), "phone");
    if (!validPhone(phone))
        return validation(QStringLiteral("A phone number in international form is required"));
    AccountRuntime &rt = runtime(server);
    if (!rt.devMode)
        return BackendReply::error(503, QStringLiteral("SMS_UNAVAILABLE"), QStringLiteral("Text messages cannot be sent"));
    const QString resend = field(r.json(), "resendToken");
    if (!resend.isEmpty())
        rt.resendTokens.remove(resend);
    // A new code replaces every earlier one for the number.
    for (auto it = rt.codes.begin(); it != rt.codes.end();) {
        if (it->phone == phone)
            it = rt.codes.erase(it);
        else
            ++it;
    }
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    const QString verificationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString resendToken = randomToken();
    rt.codes.insert(verificationId, PendingCode{phone, code, nowSeconds() + kCodeSeconds, 0});
    rt.resendTokens.insert(resendToken, phone);
    rt.lastDevCode.insert(phone, code);
    qInfo("[kivo-backend] development mode: verification code for %s is %s", qPrintable(phone), qPrintable(code));
    return BackendReply::data(QJsonObject{{QStringLiteral("verificationId"), verificationId},
                                          {QStringLiteral("resendToken"), resendToken}});
}

BackendReply checkCode(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString verificationId = field(r.json(), "verificationId");
    const QString code = field(r.json(), "code");
    AccountRuntime &rt = runtime(server);
    auto it = rt.codes.find(verificationId);
    if (it == rt.codes.end() || it->expiresAt <= nowSeconds())
        return BackendReply::error(400, QStringLiteral("CODE_EXPIRED"),
                                   QStringLiteral("This code has expired. Ask for a new one."));
    if (code != it->code) {
        if (++it->attempts >= kMaxCodeAttempts) {
            rt.codes.erase(it);
            return BackendReply::error(429, QStringLiteral("RATE_LIMITED"),
                                       QStringLiteral("Too many wrong codes. Ask for a new one."));
        }
        return BackendReply::error(400, QStringLiteral("INVALID_CODE"), QStringLiteral("The code is not correct."));
    }
    const QString phone = it->phone;
    rt.codes.erase(it);
    const QString proof = randomToken();
    rt.proofs.insert(BackendDatabase::digest(proof), Proof{phone, nowSeconds() + kCodeSeconds});
    return BackendReply::data(QJsonObject{{QStringLiteral("proof"), proof}, {QStringLiteral("phone"), phone}});
}

BackendReply verifyPhone(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString proof = field(r.json(), "proof");
    AccountRuntime &rt = runtime(server);
    const auto found = rt.proofs.constFind(BackendDatabase::digest(proof));
    if (proof.isEmpty() || found == rt.proofs.constEnd() || found->expiresAt <= nowSeconds())
        return BackendReply::error(401, QStringLiteral("INVALID_PROOF"),
                                   QStringLiteral("The phone number could not be verified."));
    const QString phone = found->phone;
    rt.proofs.remove(BackendDatabase::digest(proof));
    const auto account = findAccount(server, "phone", phone);
    SetupToken t;
    t.purpose = account ? QStringLiteral("reset") : QStringLiteral("signup");
    t.phone = phone;
    t.userId = account ? account->userId : QString();
    return BackendReply::data(QJsonObject{{QStringLiteral("setupToken"), issueSetupToken(server, t)},
                                          {QStringLiteral("phone"), phone},
                                          {QStringLiteral("registered"), account.has_value()}});
}

BackendReply signupSetPin(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString pin = field(r.json(), "pin");
    if (!validPin(pin))
        return validation(QStringLiteral("The PIN must have 4 digits"));
    const auto t = takeSetupToken(server, field(r.json(), "setupToken"), {QStringLiteral("signup")});
    if (!t)
        return invalidSetupToken();
    if (findAccount(server, "phone", t->phone))
        return BackendReply::error(409, QStringLiteral("PHONE_TAKEN"),
                                   QStringLiteral("This number already has an account."));
    SetupToken next{QStringLiteral("signup_pin"), t->phone, {}, hashPin(pin)};
    return BackendReply::data(QJsonObject{{QStringLiteral("setupToken"), issueSetupToken(server, next)}});
}

BackendReply completeSetup(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QJsonObject body = r.json();
    const QString fullName = field(body, "fullName");
    const QString storeName = field(body, "storeName");
    const QString email = field(body, "email");
    if (fullName.isEmpty() || fullName.size() > 120)
        return validation(QStringLiteral("A full name is required"));
    if (storeName.isEmpty() || storeName.size() > 120)
        return validation(QStringLiteral("A store name is required"));
    if (!email.isEmpty() && !validEmail(email))
        return validation(QStringLiteral("The e-mail address is not valid"));
    const auto t = takeSetupToken(server, field(body, "setupToken"), {QStringLiteral("signup_pin")});
    if (!t)
        return invalidSetupToken();
    if (findAccount(server, "phone", t->phone))
        return BackendReply::error(409, QStringLiteral("PHONE_TAKEN"),
                                   QStringLiteral("This number already has an account."));
    if (!email.isEmpty() && findAccount(server, "email", email))
        return BackendReply::error(409, QStringLiteral("EMAIL_TAKEN"),
                                   QStringLiteral("This e-mail address already has an account."));

    QString userId;
    {
        // The store is created after the account (its own transaction) from checked values.
        userId = server.db().createUser(fullName, QStringLiteral("owner"));
        SQLite::Statement st(server.db().sql(),
                             "INSERT INTO accounts (user_id, phone, email, full_name, pin_hash, pin_salt, pin_iterations, "
                             "referral_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, s(userId));
        st.bind(2, s(t->phone));
        if (email.isEmpty())
            st.bind(3);
        else
            st.bind(3, s(email));
        st.bind(4, s(fullName));
        st.bind(5, s(t->pin.hash));
        st.bind(6, s(t->pin.salt));
        st.bind(7, t->pin.iterations);
        const QString referral = field(body, "referralCode");
        if (referral.isEmpty())
            st.bind(8);
        else
            st.bind(8, s(referral.left(64)));
        st.exec();
        QJsonObject details;
        const QString category = field(body, "storeCategory");
        if (!category.isEmpty())
            details.insert(QStringLiteral("category"), category);
        details.insert(QStringLiteral("city"), field(body, "storeCity"));
        BackendAccounts::createStore(server, userId, storeName, details);
    }
    const auto account = findAccount(server, "user_id", userId);
    return BackendReply::data(sessionPayload(server, *account, false), 201);
}

BackendReply loginRequest(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString phone = field(r.json(), "phone");
    if (!validPhone(phone))
        return validation(QStringLiteral("A phone number in international form is required"));
    const auto a = findAccount(server, "phone", phone);
    QJsonObject data{{QStringLiteral("exists"), a.has_value()}, {QStringLiteral("locked"), false}};
    if (a && a->lockedUntil > nowSeconds()) {
        data.insert(QStringLiteral("locked"), true);
        data.insert(QStringLiteral("lockedUntil"), isoUtc(a->lockedUntil));
    }
    return BackendReply::data(data);
}

BackendReply login(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString phone = field(r.json(), "phone");
    const QString pin = field(r.json(), "pin");
    if (!validPin(pin))
        return validation(QStringLiteral("The PIN must have 4 digits"));
    const auto a = findAccount(server, "phone", phone);
    if (!a || a->role == QLatin1String("salesperson"))
        return BackendReply::error(404, QStringLiteral("USER_NOT_FOUND"), QStringLiteral("No account uses this number."));
    if (auto refused = checkPin(server, *a, pin))
        return *refused;
    return BackendReply::data(sessionPayload(server, *a, false));
}

BackendReply resetPin(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString pin = field(r.json(), "pin");
    if (!validPin(pin))
        return validation(QStringLiteral("The PIN must have 4 digits"));
    const auto t = takeSetupToken(server, field(r.json(), "setupToken"), {QStringLiteral("reset")});
    if (!t)
        return invalidSetupToken();
    const auto a = findAccount(server, "user_id", t->userId);
    if (!a)
        return BackendReply::error(404, QStringLiteral("USER_NOT_FOUND"), QStringLiteral("No account uses this number."));
    setPin(server, a->userId, hashPin(pin), false);
    return BackendReply::data(sessionPayload(server, *findAccount(server, "user_id", a->userId), false));
}

BackendReply salespersonLookup(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString email = field(r.json(), "email");
    const auto a = validEmail(email) ? findAccount(server, "email", email) : std::nullopt;
    if (!a || a->role != QLatin1String("salesperson"))
        return BackendReply::data(QJsonObject{{QStringLiteral("exists"), false}});
    const QJsonArray stores = storesOf(server, a->userId, a);
    const QJsonObject store = stores.isEmpty() ? QJsonObject() : stores.first().toObject();
    QString ownerName;
    if (const auto owner = findAccount(server, "user_id", store.value(QStringLiteral("ownerId")).toString()))
        ownerName = owner->fullName;
    return BackendReply::data(QJsonObject{{QStringLiteral("exists"), true},
                                          {QStringLiteral("storeName"), store.value(QStringLiteral("name")).toString()},
                                          {QStringLiteral("ownerName"), ownerName},
                                          {QStringLiteral("storeId"), store.value(QStringLiteral("id")).toString()},
                                          {QStringLiteral("isFirstLogin"), a->mustChangePin}});
}

BackendReply salespersonLogin(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString email = field(r.json(), "email");
    const QString pin = field(r.json(), "pin");
    if (!validPin(pin))
        return validation(QStringLiteral("The PIN must have 4 digits"));
    const auto a = validEmail(email) ? findAccount(server, "email", email) : std::nullopt;
    if (!a || a->role != QLatin1String("salesperson"))
        return BackendReply::error(404, QStringLiteral("USER_NOT_FOUND"),
                                   QStringLiteral("No salesperson uses this e-mail address."));
    if (auto refused = checkPin(server, *a, pin))
        return *refused;
    if (a->mustChangePin) {
        SetupToken t{QStringLiteral("first_login"), {}, a->userId, {}};
        return BackendReply::data(QJsonObject{{QStringLiteral("requiresPinChange"), true},
                                              {QStringLiteral("firstLoginToken"), issueSetupToken(server, t)}});
    }
    return BackendReply::data(sessionPayload(server, *a, true));
}

BackendReply salespersonSetPin(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString pin = field(r.json(), "pin");
    if (!validPin(pin))
        return validation(QStringLiteral("The PIN must have 4 digits"));
    const auto t = takeSetupToken(server, field(r.json(), "firstLoginToken"), {QStringLiteral("first_login")});
    if (!t)
        return invalidSetupToken();
    const auto a = findAccount(server, "user_id", t->userId);
    if (!a)
        return BackendReply::error(404, QStringLiteral("USER_NOT_FOUND"),
                                   QStringLiteral("No salesperson uses this e-mail address."));
    setPin(server, a->userId, hashPin(pin), true);
    return BackendReply::data(sessionPayload(server, *findAccount(server, "user_id", a->userId), true));
}

BackendReply profile(BackendServer &server, BackendRequest &r)
{
    const auto a = findAccount(server, "user_id", r.userId);
    if (!a)
        return BackendReply::error(404, QStringLiteral("USER_NOT_FOUND"), QStringLiteral("Account not found."));
    return BackendReply::data(
        QJsonObject{{QStringLiteral("user"), userJson(*a)}, {QStringLiteral("stores"), storesOf(server, a->userId, a)}});
}

QString bearer(const BackendRequest &r)
{
    return QString::fromUtf8(r.header("Authorization").mid(7)).trimmed();
}

BackendReply logout(BackendServer &server, BackendRequest &r)
{
    auto &db = server.db().sql();
    const QString refresh = field(r.json(), "refreshToken");
    if (!refresh.isEmpty()) {
        SQLite::Statement st(db, "DELETE FROM refresh_tokens WHERE token_hash = ? AND user_id = ?");
        st.bind(1, s(BackendDatabase::digest(refresh)));
        st.bind(2, s(r.userId));
        st.exec();
    }
    SQLite::Statement st(db, "DELETE FROM access_tokens WHERE token_hash = ?");
    st.bind(1, s(BackendDatabase::digest(bearer(r))));
    st.exec();
    return BackendReply::data(QJsonObject{});
}

BackendReply deleteAccount(BackendServer &server, BackendRequest &r)
{
    if (r.header("X-Confirm-Delete") != "true")
        return BackendReply::error(400, QStringLiteral("CONFIRMATION_REQUIRED"),
                                   QStringLiteral("Deleting the account must be confirmed."));
    ensureSchema(server);
    auto &db = server.db().sql();
    SQLite::Transaction tx(db);
    for (const char *sql : {"DELETE FROM access_tokens WHERE user_id = ?", "DELETE FROM refresh_tokens WHERE user_id = ?",
                            "DELETE FROM setup_tokens WHERE user_id = ?", "DELETE FROM store_members WHERE user_id = ?",
                            "DELETE FROM accounts WHERE user_id = ?"}) {
        SQLite::Statement st(db, sql);
        st.bind(1, s(r.userId));
        st.exec();
    }
    tx.commit();
    return BackendReply::data(QJsonObject{});
}

} // namespace

void registerAccountRoutes(BackendServer &server)
{
    ensureSchema(server);
    runtime(server);
    auto add = [&server](const QByteArray &method, const char *path, RouteAccess access,
                         BackendReply (*fn)(BackendServer &, BackendRequest &)) {
        server.addRoute(method, QString::fromLatin1(path), access, [&server, fn](BackendRequest &r) { return fn(server, r); });
    };
    add("POST", "/auth/register/check-phone", RouteAccess::Public, checkPhone);
    add("POST", "/phone-verification/send", RouteAccess::Public, sendCode);
    add("POST", "/phone-verification/check", RouteAccess::Public, checkCode);
    add("POST", "/auth/register/verify-phone", RouteAccess::Public, verifyPhone);
    add("POST", "/auth/set-pin", RouteAccess::Public, signupSetPin);
    add("POST", "/auth/complete-setup", RouteAccess::Public, completeSetup);
    add("POST", "/auth/login/request", RouteAccess::Public, loginRequest);
    add("POST", "/auth/login", RouteAccess::Public, login);
    add("POST", "/auth/reset-pin", RouteAccess::Public, resetPin);
    add("POST", "/auth/salesperson/lookup", RouteAccess::Public, salespersonLookup);
    add("POST", "/auth/salesperson/login", RouteAccess::Public, salespersonLogin);
    add("POST", "/auth/salesperson/set-pin", RouteAccess::Public, salespersonSetPin);
    add("GET", "/auth/profile", RouteAccess::Bearer, profile);
    add("POST", "/auth/logout", RouteAccess::Bearer, logout);
    add("DELETE", "/account/delete", RouteAccess::Bearer, deleteAccount);
}

namespace BackendAccounts {

QString createOwner(BackendServer &server, const QString &phone, const QString &pin, const QString &fullName)
{
    ensureSchema(server);
    const PinHash h = hashPin(pin);
    SQLite::Transaction tx(server.db().sql());
    const QString userId = server.db().createUser(fullName, QStringLiteral("owner"));
    SQLite::Statement st(server.db().sql(),
                         "INSERT INTO accounts (user_id, phone, full_name, pin_hash, pin_salt, pin_iterations) "
                         "VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, s(userId));
    st.bind(2, s(phone));
    st.bind(3, s(fullName));
    st.bind(4, s(h.hash));
    st.bind(5, s(h.salt));
    st.bind(6, h.iterations);
    st.exec();
    tx.commit();
    return userId;
}

QString createStore(BackendServer &server, const QString &ownerId, const QString &name, const QJsonObject &details)
{
    ensureSchema(server);
    const QString storeId = server.db().createStore(ownerId, name);
    SQLite::Statement st(server.db().sql(),
                         "INSERT INTO store_details (store_id, category, city, address, currency, business_type, "
                         "receipt_template, invite_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    auto text = [&](const char *key, const char *fallback) {
        const QJsonValue v = details.value(QLatin1String(key));
        return v.isString() && !v.toString().isEmpty() ? v.toString() : QString::fromLatin1(fallback);
    };
    st.bind(1, s(storeId));
    st.bind(2, s(text("category", "general")));
    st.bind(3, s(text("city", "")));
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
    st.bind(8, s(randomToken().left(8).toUpper()));
    st.exec();
    return storeId;
}

QString createSalesperson(BackendServer &server, const QString &storeId, const QString &email, const QString &pin,
                          const QString &fullName, const QJsonObject &permissions, bool mustChangePin)
{
    ensureSchema(server);
    const PinHash h = hashPin(pin);
    SQLite::Transaction tx(server.db().sql());
    const QString userId = server.db().createUser(fullName, QStringLiteral("salesperson"));
    SQLite::Statement st(server.db().sql(),
                         "INSERT INTO accounts (user_id, email, full_name, pin_hash, pin_salt, pin_iterations, "
                         "must_change_pin, permissions) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, s(userId));
    st.bind(2, s(email));
    st.bind(3, s(fullName));
    st.bind(4, s(h.hash));
    st.bind(5, s(h.salt));
    st.bind(6, h.iterations);
    st.bind(7, mustChangePin ? 1 : 0);
    st.bind(8, QJsonDocument(permissions).toJson(QJsonDocument::Compact).toStdString());
    st.exec();
    server.db().addStoreMember(storeId, userId, QStringLiteral("salesperson"));
    tx.commit();
    return userId;
}

Tokens issueTokens(BackendServer &server, const QString &userId, qint64 accessTtlSeconds)
{
    const qint64 now = nowSeconds();
    const QByteArray header = b64url(R"({"alg":"none","typ":"JWT"})");
    const QByteArray payload = b64url(QJsonDocument(QJsonObject{{QStringLiteral("sub"), userId},
                                                                {QStringLiteral("iat"), now},
                                                                {QStringLiteral("exp"), now + accessTtlSeconds}})
                                          .toJson(QJsonDocument::Compact));
    Tokens t{QString::fromLatin1(header + '.' + payload + '.') + randomToken(), randomToken()};
    auto &db = server.db().sql();
    SQLite::Transaction tx(db);
    SQLite::Statement access(db, "INSERT INTO access_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)");
    access.bind(1, s(BackendDatabase::digest(t.accessToken)));
    access.bind(2, s(userId));
    access.bind(3, static_cast<int64_t>(now + accessTtlSeconds));
    access.exec();
    SQLite::Statement refresh(db, "INSERT INTO refresh_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)");
    refresh.bind(1, s(BackendDatabase::digest(t.refreshToken)));
    refresh.bind(2, s(userId));
    refresh.bind(3, static_cast<int64_t>(now + kRefreshTtlSeconds));
    refresh.exec();
    tx.commit();
    return t;
}

std::optional<QString> devVerificationCode(BackendServer &server, const QString &phone)
{
    const AccountRuntime &rt = runtime(server);
    const auto it = rt.lastDevCode.constFind(phone);
    if (it == rt.lastDevCode.constEnd())
        return std::nullopt;
    return *it;
}

void setDevMode(BackendServer &server, bool on)
{
    runtime(server).devMode = on;
}

void setPinHashIterations(int iterations)
{
    g_pinIterations = std::max(1, iterations);
}

} // namespace BackendAccounts
