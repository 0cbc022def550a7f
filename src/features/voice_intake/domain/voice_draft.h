#pragma once

#include "features/catalogue/domain/voice_prefill.h"
#include "features/categories/domain/category_template.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>

// One interpreted recording: what the interpreter heard, split into product lines in its
// order, and the pieces it could not place.
struct VoiceDraft {
    QString id; // made on this device
    QString storeId;
    QString transcript;
    QString language = QStringLiteral("mixed");
    QList<VoiceLine> lines;
    QStringList unparsedSpans;
    QDateTime recordedAt; // local time the reply was read
};

// No usable draft came back from the interpreter.
class VoiceIntakeFailed : public std::exception {
public:
    const char *what() const noexcept override { return "VoiceIntakeFailed"; }
};

namespace VoiceDrafts {

// The categories sent with a recording, one object per template in the given order: "id",
// "name", "nameFr" (only when not empty) and "fields" (photo fields left out), each field with
// "key", "type" and "options" (only when it has some: "value" and the English "label").
QJsonArray categoryCatalogue(const QList<CategoryTemplate> &templates);

// The draft in the interpreter's reply ("transcript", "language", "lines", "unparsed_spans"),
// read leniently: a line without a product name or that is not an object is dropped, an
// amount that is not a whole number of at least 0 (a quantity: above 0) is left out, the
// confidence is kept between 0 and 1. Ids are made here; the interpreter's are not used.
VoiceDraft parse(const QJsonObject &draft, const QString &storeId, const QDateTime &now = QDateTime::currentDateTime());

} // namespace VoiceDrafts
