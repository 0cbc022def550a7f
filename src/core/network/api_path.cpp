/*
 * Fills a path pattern from left to right, checking and percent-encoding each id before appending
 * it. The first failure stops the fill and leaves an error text, which makes the path invalid.
 * HttpClient::fetch throws on such a path before it runs an interceptor.
 */
#include "core/network/api_path.h"

#include <QUrl>

namespace {
bool isIdChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' ||
           c == u'.';
}
} // namespace

std::optional<QString> encodePathId(const PathId &id)
{
    const QString v = id.value.trimmed();
    // The dot names would pass the character check, yet they act as directory steps in a URL.
    if (v.isEmpty() || v.size() > 128 || v == QLatin1String(".") || v == QLatin1String(".."))
        return std::nullopt;
    for (QChar c : v) {
        if (id.imei ? !(c >= u'0' && c <= u'9') : !isIdChar(c))
            return std::nullopt;
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}

ApiPath ApiPath::build(QStringView pattern, std::initializer_list<PathId> ids)
{
    ApiPath result;
    auto next = ids.begin();
    int index = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = pattern.indexOf(u"{}", from);
        if (at < 0) {
            result.m_path += pattern.mid(from);
            break;
        }
        result.m_path += pattern.mid(from, at - from);
        ++index;
        if (next == ids.end()) {
            result.m_error = QStringLiteral("missing id for placeholder %1 of %2").arg(index).arg(pattern);
            return result;
        }
        const auto encoded = encodePathId(*next++);
        if (!encoded) {
            result.m_error = QStringLiteral("invalid id for placeholder %1 of %2").arg(index).arg(pattern);
            return result;
        }
        result.m_path += *encoded;
        // Continue past the two characters of "{}"; an inserted id is never searched for
        // placeholders.
        from = at + 2;
    }
    if (next != ids.end())
        result.m_error = QStringLiteral("more ids than placeholders in %1").arg(pattern);
    return result;
}
