/*
 * Turns account requests into calls on the shared ApiClient and folds each outcome into an
 * expected value: the useful part of the reply, or a Failure. Requests that post a small body and
 * want the reply's "data" object share postForData; the others run their own call because their
 * body, reply or HTTP method differs. Exceptions from the awaited calls are caught inside the
 * coroutines, so callers check the result instead of catching. The object holds no session state
 * of its own, and tokens in a reply are simply handed to the caller.
 */
#include "features/auth/data/repositories/auth_repository_impl.h"

#include "core/error/api_exception.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

// The reply's "data" object; none when the body is not an object or "data" is not one.
std::optional<QJsonObject> dataObject(const ApiResponse &response)
{
    if (!response.data.isObject())
        return std::nullopt;
    const QJsonValue data = response.data.toObject().value(u"data"_s);
    if (!data.isObject())
        return std::nullopt;
    return data.toObject();
}

// A reply that came back without what it should hold.
Failure unreadable()
{
    return Failure::of(FailureKind::server);
}

QJsonObject tokenPair(const QString &access, const QString &refresh)
{
    QJsonObject o;
    o.insert(u"accessToken"_s, access);
    o.insert(u"refreshToken"_s, refresh);
    return o;
}

// One-member object (built outside coroutine frames: g++ 12 cannot keep braced lists there).
QJsonObject field(const QString &key, const QJsonValue &value)
{
    QJsonObject o;
    o.insert(key, value);
    return o;
}

// Keeps an absent value in the body as an explicit null instead of dropping the member.
QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

// Both parameters are taken by value because the coroutine frame must own them: the callers pass
// temporaries and return the task without awaiting it, so references would dangle once the request
// suspends.
QCoro::Task<AuthResult> AuthRepositoryImpl::postForData(QString path, QJsonObject body)
{
    try {
        const ApiResponse response = co_await m_api->client().post(path, body);
        if (auto data = dataObject(response))
            co_return *data;
        co_return std::unexpected(unreadable());
    } catch (...) {
        // fromCurrent takes no argument, so it has to be called inside the handler, while the
        // exception is still the current one.
        co_return std::unexpected(Failure::fromCurrent());
    }
}

// Not a coroutine itself: it builds the body and hands on postForData's task. That is why a braced
// list can stand here, unlike in the coroutines that use field(). The other one-line requests work
// the same way.
QCoro::Task<AuthResult> AuthRepositoryImpl::checkPhone(QString phone)
{
    return postForData(u"/auth/register/check-phone"_s, QJsonObject{{u"phone"_s, phone}});
}

QCoro::Task<AuthResult> AuthRepositoryImpl::verifyPhone(QString proof)
{
    return postForData(u"/auth/register/verify-phone"_s, QJsonObject{{u"proof"_s, proof}});
}

QCoro::Task<AuthResult> AuthRepositoryImpl::loginRequest(QString phone)
{
    return postForData(u"/auth/login/request"_s, QJsonObject{{u"phone"_s, phone}});
}

QCoro::Task<AuthResult> AuthRepositoryImpl::login(QString phone, QString pin)
{
    return postForData(u"/auth/login"_s, QJsonObject{{u"phone"_s, phone}, {u"pin"_s, pin}});
}

QCoro::Task<AuthResult> AuthRepositoryImpl::setPin(QString setupToken, QString pin)
{
    return postForData(u"/auth/set-pin"_s, QJsonObject{{u"setupToken"_s, setupToken}, {u"pin"_s, pin}});
}

// Sends the same two members as setPin; only the path tells the two requests apart.
QCoro::Task<AuthResult> AuthRepositoryImpl::resetPin(QString setupToken, QString pin)
{
    return postForData(u"/auth/reset-pin"_s, QJsonObject{{u"setupToken"_s, setupToken}, {u"pin"_s, pin}});
}

// The single source of the sign-up members for both completeSetup and completeSetupJson, so a
// member added here reaches both. The four optional members before the referral code are sent as
// null when absent, whereas a blank code is left out altogether: " ab12 " is sent as "AB12", and "
// " adds nothing.
QList<std::pair<QString, QJsonValue>> AuthRepositoryImpl::completeSetupFields(const CompleteSetupRequest &r)
{
    QList<std::pair<QString, QJsonValue>> fields{
        {u"setupToken"_s, r.setupToken},       {u"fullName"_s, r.fullName},
        {u"email"_s, orNull(r.email)},         {u"storeCategory"_s, orNull(r.storeCategory)},
        {u"storeName"_s, orNull(r.storeName)}, {u"storeCity"_s, orNull(r.storeCity)},
    };
    if (r.referralCode && !r.referralCode->trimmed().isEmpty())
        fields.append({u"referralCode"_s, r.referralCode->trimmed().toUpper()});
    return fields;
}

// The text is joined by hand because QJsonObject sorts its members by key: serialising one whole
// object would put "email" before "setupToken" and lose the order of the list.
QByteArray AuthRepositoryImpl::completeSetupJson(const CompleteSetupRequest &request)
{
    QByteArray out("{");
    bool first = true;
    for (const auto &[key, value] : completeSetupFields(request)) {
        if (!first)
            out.append(',');
        first = false;
        // Each member serialised on its own (escaping done by QJsonDocument), then joined.
        const QByteArray pair = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
        // Cuts off the pair's own braces. For a null email the compact text is {"email":null}, 14
        // bytes long, so mid(1, 12) leaves "email":null.
        out.append(pair.mid(1, pair.size() - 2));
    }
    out.append('}');
    return out;
}

QCoro::Task<AuthResult> AuthRepositoryImpl::completeSetup(CompleteSetupRequest request)
{
    // Filled in a loop, which keeps braced lists out of this coroutine, for the reason given at
    // field().
    QJsonObject body;
    for (const auto &[key, value] : completeSetupFields(request))
        body.insert(key, value);
    try {
        const ApiResponse response = co_await m_api->client().post(u"/auth/complete-setup"_s, body);
        if (auto data = dataObject(response))
            co_return *data;
        co_return std::unexpected(unreadable());
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<AuthResult> AuthRepositoryImpl::salespersonLookup(QString email)
{
    return postForData(u"/auth/salesperson/lookup"_s, QJsonObject{{u"email"_s, email}});
}

QCoro::Task<AuthResult> AuthRepositoryImpl::salespersonLogin(QString email, QString pin)
{
    return postForData(u"/auth/salesperson/login"_s, QJsonObject{{u"email"_s, email}, {u"pin"_s, pin}});
}

// The token stands in for the email here: unlike salespersonLogin, this request does not send the
// address.
QCoro::Task<AuthResult> AuthRepositoryImpl::salespersonSetPin(QString firstLoginToken, QString pin)
{
    return postForData(u"/auth/salesperson/set-pin"_s,
                       QJsonObject{{u"firstLoginToken"_s, firstLoginToken}, {u"pin"_s, pin}});
}

QCoro::Task<AuthResult> AuthRepositoryImpl::fetchProfile()
{
    try {
        const ApiResponse response = co_await m_api->client().get(u"/auth/profile"_s);
        if (auto data = dataObject(response))
            co_return *data;
        // Also accepts a profile that is not wrapped in "data". {"data":{"user":{}}} returns the
        // inner object and {"user":{}} returns the whole body, so the caller finds "user" at the
        // top level either way. Only the presence of "user" is tested, not its type.
        if (response.data.isObject() && response.data.toObject().contains(u"user"_s))
            co_return response.data.toObject();
        co_return std::unexpected(unreadable());
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<AuthRefreshResult> AuthRepositoryImpl::refreshTokens(QString refreshToken)
{
    // Through the client's one renewal: a renewal the client started for a request and this
    // one never spend the same refresh token twice.
    try {
        const TokenRenewal renewal = co_await m_api->renewSession(refreshToken);
        // renewed() is tested before accessToken is dereferenced. An empty refreshToken in the
        // resulting pair means that the renewal carried none.
        if (renewal.renewed())
            co_return tokenPair(*renewal.accessToken, renewal.refreshToken.value_or(QString()));
        if (renewal.failure) {
            Failure failure = Failure::fromApi(ApiException::fromDioError(*renewal.failure));
            // The status is copied from the raw error because the start decision depends on it:
            // 400, 401 or 403 ends the session, while other failures may leave the user signed in
            // on local data.
            failure.statusCode = renewal.failure->statusCode();
            co_return std::unexpected(std::move(failure));
        }
        // Neither renewed nor failed with an error: reported like a reply without its content, and
        // with no status set here.
        co_return std::unexpected(unreadable());
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<AuthDone> AuthRepositoryImpl::logout(QString refreshToken)
{
    try {
        // The reply's content is not looked at; a call that does not throw counts as done.
        co_await m_api->client().post(u"/auth/logout"_s, field(u"refreshToken"_s, refreshToken));
        co_return AuthDone{};
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}

QCoro::Task<AuthDone> AuthRepositoryImpl::deleteAccount(QString pin)
{
    try {
        // Built as a full request because this call needs the DELETE method, a confirmation header
        // and a JSON body together. The PIN travels in the body, not in the path.
        ApiRequestOptions request;
        request.method = "DELETE";
        request.path = u"/account/delete"_s;
        request.headers.insert("X-Confirm-Delete", "true");
        request.headers.insert("Content-Type", "application/json");
        request.body = field(u"pin"_s, pin);
        co_await m_api->client().fetch(std::move(request));
        co_return AuthDone{};
    } catch (...) {
        co_return std::unexpected(Failure::fromCurrent());
    }
}
