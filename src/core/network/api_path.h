#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>

// One id placed into a request path. Ids come from the local database, from replies and
// from payloads, so each is checked before it reaches a URL: trimmed, 1 to 128 letters,
// digits, "-", "_" or "." (not "." or ".."); an IMEI digits only.
struct PathId {
    QString value;
    bool imei = false;

    PathId(const QString &v) : value(v) {}
    PathId(const char *v) : value(QString::fromUtf8(v)) {}
    static PathId forImei(const QString &v)
    {
        PathId id(v);
        id.imei = true;
        return id;
    }
};

// The id as one percent-encoded path segment, or none when it is not acceptable.
std::optional<QString> encodePathId(const PathId &id);

// A request path relative to the API base ("/stores/abc/products"). A literal path is
// taken as written, so ids (from the database, replies or payloads) never go into one by
// concatenation; ApiPath::build fills "{}" placeholders with checked ids. A path built
// from an unacceptable id stays invalid, and the REST client fails such a call before
// anything is sent.
class ApiPath {
public:
    ApiPath(const QString &literal) : m_path(literal) {}
    ApiPath(const char *literal) : m_path(QString::fromUtf8(literal)) {}

    // build(u"/stores/{}/units/{}", {storeId, PathId::forImei(imei)})
    static ApiPath build(QStringView pattern, std::initializer_list<PathId> ids);

    bool isValid() const { return m_error.isEmpty(); }
    const QString &path() const { return m_path; }
    // Why the path is invalid (names the placeholder, never the rejected value).
    const QString &error() const { return m_error; }

private:
    ApiPath() = default;
    QString m_path;
    QString m_error;
};
