#pragma once

#include <QJsonObject>

// The market reference prices of a catalogue product.
struct MarketPriceModel {
    qint64 average = 0;
    qint64 min = 0;
    qint64 max = 0;
    qint64 suggested = 0;
    qint64 sampleSize = 0;

    // Each field from the key of its name as a whole number, 0 when absent.
    static MarketPriceModel fromJson(const QJsonObject &json);
};
