// Voice intake of new stock: POST "/stores/:storeId/voice-intake" with a recording
// {"audioBase64", "mimeType": "audio/wav", "seconds", "categories"} answers {"data":
// {"draft": {"transcript", "language", "lines", "unparsed_spans"}}}. The recording must be
// present, decode as standard Base64 and be a WAV file. No speech service stands behind this
// backend: in development mode it answers the same three-line draft for every recording, and
// otherwise 503 "VOICE_UNAVAILABLE".
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/routes.h"

#include <QJsonArray>
#include <cmath>

using namespace BackendAccounts;

namespace {

// The limit is 26,214,400 bytes and is compared with the decoded recording, not with the Base64
// text, which is about a third longer (nearly 35 million characters for a recording at the limit).
constexpr qsizetype kMaxAudioBytes = 25 * 1024 * 1024;

// One error code for each way a recording can fail after its JSON fields were accepted: bad
// Base64, too many bytes, no WAV header. Only the message tells them apart.
BackendReply unreadableAudio(const QString &message)
{
    return BackendReply::error(400, QStringLiteral("AUDIO_UNREADABLE"), message);
}

// Both texts are read as Latin-1, one character per byte, so pass plain ASCII here; an accented
// letter from a UTF-8 source would come out as two characters.
QJsonObject attribute(const char *key, const char *value)
{
    return QJsonObject{{QStringLiteral("key"), QLatin1String(key)}, {QStringLiteral("value"), QLatin1String(value)}};
}

// The three lines differ in the fields they carry. The first and third give a selling price per
// piece. The second is bought by the carton: 2 cartons of 24 make 48 pieces, and 12000 per carton
// comes to 500 a piece.
QJsonObject fixedDraft()
{
    const QJsonArray lines{
        QJsonObject{{QStringLiteral("raw_phrase"), QStringLiteral("trois téléphones Samsung Galaxy A15 à 95000")},
                    {QStringLiteral("product_name"), QStringLiteral("Samsung Galaxy A15")},
                    {QStringLiteral("brand_hint"), QStringLiteral("Samsung")},
                    {QStringLiteral("intent"), QStringLiteral("new_product")},
                    {QStringLiteral("category"), QStringLiteral("Téléphone")},
                    {QStringLiteral("purchase_quantity"), 3},
                    {QStringLiteral("selling_unit_price_xaf"), 95000},
                    {QStringLiteral("confidence"), 0.92},
                    {QStringLiteral("attributes"), QJsonArray{attribute("brand", "Samsung")}}},
        QJsonObject{{QStringLiteral("raw_phrase"), QStringLiteral("deux cartons de savon de 24 pièces à 12000")},
                    {QStringLiteral("product_name"), QStringLiteral("Savon")},
                    {QStringLiteral("intent"), QStringLiteral("new_product")},
                    {QStringLiteral("category"), QStringLiteral("alimentation")},
                    {QStringLiteral("purchase_unit"), QStringLiteral("carton")},
                    {QStringLiteral("purchase_quantity"), 2},
                    {QStringLiteral("units_per_purchase_unit"), 24},
                    {QStringLiteral("selling_unit"), QStringLiteral("pièce")},
                    {QStringLiteral("purchase_unit_cost_xaf"), 12000},
                    {QStringLiteral("confidence"), 0.85}},
        QJsonObject{{QStringLiteral("raw_phrase"), QStringLiteral("cinq chargeurs USB à 2500")},
                    {QStringLiteral("product_name"), QStringLiteral("Chargeur USB")},
                    {QStringLiteral("intent"), QStringLiteral("new_product")},
                    {QStringLiteral("category"), QStringLiteral("accessoires téléphone")},
                    {QStringLiteral("purchase_quantity"), 5},
                    {QStringLiteral("selling_unit_price_xaf"), 2500},
                    {QStringLiteral("heard_amount_xaf"), 2500},
                    {QStringLiteral("confidence"), 0.8}}};
    // The transcript is the three raw phrases joined into one sentence, so a change to a line's
    // phrase has to be made here too. No span is left unparsed because each phrase has its line.
    return QJsonObject{{QStringLiteral("transcript"),
                        QStringLiteral("Trois téléphones Samsung Galaxy A15 à 95000, deux cartons de savon de 24 "
                                       "pièces à 12000, et cinq chargeurs USB à 2500.")},
                       {QStringLiteral("language"), QStringLiteral("fr")},
                       {QStringLiteral("lines"), lines},
                       {QStringLiteral("unparsed_spans"), QJsonArray()}};
}

// The development mode check comes last, so a malformed request gets the same refusal on every
// server, and 503 is answered only to a recording that would have been accepted.
BackendReply interpret(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QJsonObject body = r.json();
    const QJsonValue audio = body.value(QStringLiteral("audioBase64"));
    if (!audio.isString() || audio.toString().isEmpty())
        return validationError(QStringLiteral("audioBase64 is required"));
    // The type is compared exactly: "audio/x-wav" or a type with parameters after it is refused. A
    // missing or non-text value reads as empty text and is refused the same way.
    if (body.value(QStringLiteral("mimeType")).toString() != QLatin1String("audio/wav"))
        return BackendReply::error(400, QStringLiteral("UNSUPPORTED_AUDIO"), QStringLiteral("Send a WAV recording"));
    // Missing and null both count as not sent. JSON numbers arrive as doubles, so wholeness is
    // tested against the floor: 12 and 12.0 pass, 12.5 and -1 do not.
    const QJsonValue seconds = body.value(QStringLiteral("seconds"));
    if (!seconds.isUndefined() && !seconds.isNull() &&
        (!seconds.isDouble() || seconds.toDouble() < 0 || seconds.toDouble() != std::floor(seconds.toDouble())))
        return validationError(QStringLiteral("seconds must be a whole number"));
    const QJsonValue categories = body.value(QStringLiteral("categories"));
    if (!categories.isUndefined() && !categories.isNull() && !categories.isArray())
        return validationError(QStringLiteral("categories must be a list"));
    // Without the abort option Qt skips characters outside the Base64 alphabet and returns
    // whatever is left, so damaged text would pass as a shorter recording.
    const auto decoded =
        QByteArray::fromBase64Encoding(audio.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return unreadableAudio(QStringLiteral("audioBase64 is not Base64"));
    if (decoded.decoded.size() > kMaxAudioBytes)
        return unreadableAudio(QStringLiteral("The recording is too long"));
    // A WAV file opens with "RIFF" in bytes 0 to 3, a size in bytes 4 to 7, which is not checked,
    // and "WAVE" in bytes 8 to 11. Twelve bytes are therefore the least that can be judged.
    if (decoded.decoded.size() < 12 || !decoded.decoded.startsWith("RIFF") || decoded.decoded.mid(8, 4) != "WAVE")
        return unreadableAudio(QStringLiteral("The recording is not a WAV file"));
    if (!devMode(server))
        return BackendReply::error(503, QStringLiteral("VOICE_UNAVAILABLE"),
                                   QStringLiteral("Voice intake is not available on this server"));
    return BackendReply::data(QJsonObject{{QStringLiteral("draft"), fixedDraft()}});
}

} // namespace

void registerVoiceRoutes(BackendServer &server)
{
    // Besides access to the store, the route names can_manage_inventory as the right a member
    // needs, since the draft describes new stock.
    addAccountRoute(server, "POST", QStringLiteral("/stores/:storeId/voice-intake"), RouteAccess::Store, interpret,
                    MemberRight::anyOf({QStringLiteral("can_manage_inventory")}));
}
