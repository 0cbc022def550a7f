#pragma once

#include "features/voice_intake/domain/voice_draft.h"

#include <QJsonArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;

// The backend's voice intake service: a recording and the store's categories in, a draft out.
class VoiceIntakeApi {
public:
    explicit VoiceIntakeApi(std::shared_ptr<ApiClient> api);

    // POST "/stores/{storeId}/voice-intake" with {"audioBase64", "mimeType": "audio/wav",
    // "seconds", "categories"}; the reply's "data"."draft" read by parseDraft. A file that
    // cannot be read throws its file error before anything is sent; every failure after that
    // (no connection, an error status, a reply of another shape) throws VoiceIntakeFailed.
    QCoro::Task<VoiceDraft> interpret(QString filePath, QJsonArray catalogue, qint64 seconds, QString storeId);

    static VoiceDraft parseDraft(const QJsonObject &draft, const QString &storeId);

private:
    std::shared_ptr<ApiClient> m_api;
};

// The recording file could not be read.
class VoiceFileError : public std::exception {
public:
    explicit VoiceFileError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
