#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class SecureStorageService;

// The stored session's tokens and the expiry rules of access tokens.
namespace SessionTokens {

// A token that cannot be read (a payload that is not base64url JSON, a non-integer "exp").
class MalformedToken : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The access token ("access_token", else the legacy "accessToken" then "token", copied to
// "access_token"); trimmed; none when blank everywhere. Storage failures propagate.
QCoro::Task<std::optional<QString>> readAccessToken(SecureStorageService &storage);
// The refresh token ("refresh_token", else the legacy "refreshToken").
QCoro::Task<std::optional<QString>> readRefreshToken(SecureStorageService &storage);

// The "exp" of a three-part JWT, in seconds since the epoch; none when the token does not
// have exactly three parts or its payload has no "exp". Throws MalformedToken when the
// payload does not decode or "exp" is not an integer.
std::optional<qint64> extractExpiry(const QString &token);

// Expired when the expiry cannot be read, or when `nowSeconds` is past "exp" minus 60 s.
bool isExpired(const QString &token, double nowSeconds);
// True when the token has no readable "exp" or expires within `windowSeconds` of now.
bool willExpireWithin(const QString &token, double nowSeconds, qint64 windowSeconds = 1800);

inline constexpr qint64 expiryMarginSeconds = 60;
inline constexpr qint64 earlyRefreshWindowSeconds = 1800;

} // namespace SessionTokens
