#pragma once

#include <QJsonObject>
#include <stdexcept>

// The figures of a backend reply are read as sent, never converted: a value of another kind
// than the one expected makes the reply one of the wrong shape.
class ReplyFigureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole number under the key; 0 when absent or null. Throws ReplyFigureError for
// anything else than a whole number.
inline qint64 replyWhole(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble() || v.toDouble() != double(v.toInteger()))
        throw ReplyFigureError("not a whole number");
    return v.toInteger();
}
