#pragma once

// What a value read from a database row or a JSON map holds, for the lenient readers.
#include <QMetaType>
#include <QVariant>

// Neither absent nor SQL NULL.
inline bool variantIsPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// A whole number of any width.
inline bool variantIsInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A whole or a fractional number.
inline bool variantIsNumber(const QVariant &value)
{
    return variantIsInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}
