#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

// A JSON object written as compact text with its keys in the order they were added (a
// QJsonObject sorts them), for payloads whose key order is part of their format.
class OrderedJsonObject {
public:
    OrderedJsonObject &add(const QString &key, const QJsonValue &value);
    // "{...}", compact.
    QString text() const;

    // One value as compact JSON text.
    static QString valueText(const QJsonValue &value);

private:
    QStringList m_members;
};
