/*
 * Keeps each member as finished "key":value text, so a key added twice appears twice.
 */
#include "core/utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const QJsonValue &value)
{
    m_members.append(valueText(key) + QLatin1Char(':') + valueText(value));
    return *this;
}

QString OrderedJsonObject::text() const
{
    return QLatin1Char('{') + m_members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString OrderedJsonObject::valueText(const QJsonValue &value)
{
    // QJsonDocument writes only arrays and objects, so 5 goes in as [5] and the brackets are cut
    // off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}
