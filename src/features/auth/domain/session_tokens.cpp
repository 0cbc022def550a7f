/*
 * Fetches the stored session tokens and judges a token's age from its own payload. extractExpiry
 * decodes the middle part of the JWT, willExpireWithin compares the result with the time the
 * caller passes in, and isExpired is the same check with a fixed margin. Nothing is cached, so a
 * call reads the storage or decodes the token afresh.
 */
#include "features/auth/domain/session_tokens.h"

#include "core/storage/secure_storage_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

namespace SessionTokens {

QCoro::Task<std::optional<QString>> readAccessToken(SecureStorageService &storage)
{
    co_return co_await storage.readWithLegacyFallback(
        SecureStorageService::accessTokenKey,
        SecureStorageService::legacyKeysFor(SecureStorageService::accessTokenKey));
}

QCoro::Task<std::optional<QString>> readRefreshToken(SecureStorageService &storage)
{
    co_return co_await storage.readWithLegacyFallback(
        SecureStorageService::refreshTokenKey,
        SecureStorageService::legacyKeysFor(SecureStorageService::refreshTokenKey));
}

std::optional<qint64> extractExpiry(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // JWTs leave out the base64 padding, so it is put back up to a multiple of four: a payload of
    // 10 characters gets two "=".
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw MalformedToken("the token payload is not base64url");
    const QString text = QString::fromUtf8(*decoded);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw MalformedToken("the token payload is not a JSON object");
    const QJsonValue exp = doc.object().value(QStringLiteral("exp"));
    if (exp.isUndefined() || exp.isNull())
        return std::nullopt;
    if (!exp.isDouble())
        throw MalformedToken("the token expiry is not a number");
    const double value = exp.toDouble();
    // JSON numbers arrive as doubles. Up to 9.0e15, just under 2^53, a double holds whole numbers
    // exactly, so the cast below neither rounds nor overflows.
    if (value != std::floor(value) || std::fabs(value) > 9.0e15)
        throw MalformedToken("the token expiry is not an integer");
    return static_cast<qint64>(value);
}

bool isExpired(const QString &token, double nowSeconds)
{
    return willExpireWithin(token, nowSeconds, expiryMarginSeconds);
}

bool willExpireWithin(const QString &token, double nowSeconds, qint64 windowSeconds)
{
    std::optional<qint64> exp;
    try {
        exp = extractExpiry(token);
    } catch (const MalformedToken &) {
        return true;
    }
    if (!exp)
        return true;
    // The comparison is strict: with "exp" 10000 and a window of 60, the token still counts as
    // good at 9940 and as expiring from just after it.
    return nowSeconds > static_cast<double>(*exp - windowSeconds);
}

} // namespace SessionTokens
