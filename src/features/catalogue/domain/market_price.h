#pragma once

#include <QJsonObject>

#include <optional>

// The market reference prices of a catalogue product.
struct MarketPriceModel {
    qint64 average = 0;
    qint64 min = 0;
    qint64 max = 0;
    qint64 suggested = 0;
    qint64 sampleSize = 0;

    // Each field from the key of its name as a whole number, 0 when absent or null. A value
    // of another kind (a text, a fraction, a boolean) is never converted: the row is refused
    // and none is given.
    static std::optional<MarketPriceModel> fromJson(const QJsonObject &json);
};
