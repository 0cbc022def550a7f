/*
 * Sends a recording to the backend in one request and turns the reply into a VoiceDraft. The
 * file's bytes travel as base64 inside a JSON body, and the draft object in the reply goes through
 * parseDraft.
 */
#include "features/voice_intake/data/voice_intake_api.h"

#include "core/network/api_client.h"
#include "core/network/api_path.h"

#include <QFile>

VoiceIntakeApi::VoiceIntakeApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

VoiceDraft VoiceIntakeApi::parseDraft(const QJsonObject &draft, const QString &storeId)
{
    return VoiceDrafts::parse(draft, storeId);
}

// The parameters are taken by value because the coroutine outlives the call expression, and
// references could dangle across the co_await.
QCoro::Task<VoiceDraft> VoiceIntakeApi::interpret(QString filePath, QJsonArray catalogue, qint64 seconds,
                                                  QString storeId)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw VoiceFileError(filePath + QStringLiteral(": ") + file.errorString());
    // The whole file is held in memory, and base64 makes it a third larger: 30,000 bytes become
    // 40,000 characters.
    const QByteArray audio = file.readAll();
    file.close();
    if (!m_api)
        throw VoiceIntakeFailed();
    const QJsonObject body{{QStringLiteral("audioBase64"), QString::fromLatin1(audio.toBase64())},
                           {QStringLiteral("mimeType"), QStringLiteral("audio/wav")},
                           {QStringLiteral("seconds"), seconds},
                           {QStringLiteral("categories"), catalogue}};
    ApiResponse response;
    try {
        // Both the call and its co_await stand inside the try, so either one failing becomes
        // VoiceIntakeFailed.
        auto call = m_api->client().post(ApiPath::build(u"/stores/{}/voice-intake", {storeId}), body);
        response = co_await std::move(call);
    } catch (...) {
        throw VoiceIntakeFailed();
    }
    if (!response.data.isObject())
        throw VoiceIntakeFailed();
    const QJsonValue data = response.payload();
    if (!data.isObject())
        throw VoiceIntakeFailed();
    const QJsonValue draft = data.toObject().value(QStringLiteral("draft"));
    if (!draft.isObject())
        throw VoiceIntakeFailed();
    co_return parseDraft(draft.toObject(), storeId);
}
