/*
 * Finds the picture bytes for a logo address through two stores, a hash shared by the whole
 * process and a file named after the address, and falls back to the network. bytes() asks the
 * hash, then the file, and only then checks the address and downloads. A picture found in the file
 * is copied into the hash, and a downloaded one goes into both. The folder and backend overrides
 * are static values too, so a change counts from the next lookup that gets past the hash.
 */
#include "features/pos/services/store_logo.h"

#include "core/network/api_config.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Keyed by the trimmed address, so whoever reads or removes an entry has to trim first, as bytes()
// and forget() do.
QHash<QString, QByteArray> &memory()
{
    static QHash<QString, QByteArray> entries;
    return entries;
}

std::optional<QString> &directoryOverride()
{
    static std::optional<QString> dir;
    return dir;
}

std::optional<QString> &backendOverride()
{
    static std::optional<QString> url;
    return url;
}

// Decodes the bytes in full, so an error page delivered with a success status is turned away here.
bool isImage(const QByteArray &bytes)
{
    return !bytes.isEmpty() && !QImage::fromData(bytes).isNull();
}

// 32-bit FNV-1a: XOR in a byte, then multiply, wrapping modulo 2^32. The result depends on the
// bytes alone, so a file written in one run is found again in the next. The one-letter text "a"
// gives e40c292c in hexadecimal.
quint32 fnv1a(const QByteArray &data)
{
    quint32 h = 2166136261u;
    for (char ch : data) {
        // Where char is signed, a byte above 127 would sign-extend and flip the upper 24 bits too;
        // the cast keeps file names equal on every platform.
        h ^= quint8(ch);
        h *= 16777619u;
    }
    return h;
}

QCoro::Task<std::optional<QByteArray>> download(QUrl url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(StoreLogo::kTimeoutMs);
    // isAllowed() saw only the first address, so a redirect may not leave its scheme, host and
    // port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Declared after the manager and therefore destroyed before it, which keeps the manager from
    // deleting the same reply.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool tooLarge = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64 total) {
        // The total is -1 when the server announces no length; the received count then enforces
        // the limit. Exactly 5242880 bytes still pass.
        if (received > StoreLogo::kMaxBytes || total > StoreLogo::kMaxBytes) {
            tooLarge = true;
            // Aborting finishes the reply with an error, which ends the wait below; the flag lets
            // the log name the real cause.
            reply->abort();
        }
    });
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    if (tooLarge || reply->error() != QNetworkReply::NoError) {
        qInfo().noquote() << QStringLiteral("[store-logo] download failed:")
                          << (tooLarge ? QStringLiteral("too large") : reply->errorString());
        co_return std::nullopt;
    }
    const QByteArray body = reply->readAll();
    if (body.size() > StoreLogo::kMaxBytes)
        co_return std::nullopt;
    co_return body;
}

} // namespace

QString StoreLogo::fileNameFor(const QString &url)
{
    return QStringLiteral("store_logo_") + QString::number(fnv1a(url.trimmed().toUtf8()), 16);
}

bool StoreLogo::isAllowed(const QUrl &url, const QUrl &backendBase)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Ports are compared after filling in defaults: a backend on http without a port matches a
    // logo address with port 80, but not one with port 8080.
    return backendBase.isValid() && !backendBase.host().isEmpty() && url.scheme() == backendBase.scheme() &&
           url.host().compare(backendBase.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("http") ? 80 : 443) ==
               backendBase.port(backendBase.scheme() == QLatin1String("http") ? 80 : 443);
}

void StoreLogo::setDirectory(const QString &dir)
{
    directoryOverride() = dir.isEmpty() ? std::nullopt : std::optional<QString>(dir);
}

QString StoreLogo::directory()
{
    if (directoryOverride())
        return *directoryOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void StoreLogo::setBackendBaseUrl(const QString &url)
{
    backendOverride() = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
}

void StoreLogo::clearMemory()
{
    memory().clear();
}

void StoreLogo::forget(const std::optional<QString> &url)
{
    if (url)
        memory().remove(url->trimmed());
}

QCoro::Task<std::optional<QByteArray>> StoreLogo::bytes(std::optional<QString> rawUrl)
{
    if (!rawUrl)
        co_return std::nullopt;
    const QString url = rawUrl->trimmed();
    if (url.isEmpty())
        co_return std::nullopt;
    if (auto it = memory().constFind(url); it != memory().constEnd())
        co_return *it;

    const QString dir = directory();
    if (dir.isEmpty())
        co_return std::nullopt;
    const QString path = QDir(dir).filePath(fileNameFor(url));
    try {
        QFile file(path);
        // The size is tested before reading, so an oversized file is never loaded. A file that is
        // missing, empty or no image falls through to the download, which replaces it.
        if (file.exists() && file.size() > 0 && file.size() <= kMaxBytes && file.open(QIODevice::ReadOnly)) {
            const QByteArray stored = file.readAll();
            if (isImage(stored)) {
                memory().insert(url, stored);
                co_return stored;
            }
        }

        const QUrl address(url);
        const QUrl backend(backendOverride().value_or(apiBaseUrl()));
        if (!isAllowed(address, backend)) {
            qInfo().noquote() << QStringLiteral("[store-logo] address refused (https only)");
            co_return std::nullopt;
        }
        const std::optional<QByteArray> body = co_await download(address);
        if (!body || !isImage(*body))
            co_return std::nullopt;
        // Filled before the file is written, so a full disk costs only the offline copy and the
        // caller still gets the logo.
        memory().insert(url, *body);
        QDir().mkpath(dir);
        // Writes to a temporary file that replaces the old one at commit(), so an interrupted
        // write leaves no half logo behind.
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(*body);
            if (!out.commit())
                qInfo().noquote() << QStringLiteral("[store-logo] could not keep the logo file");
        }
        co_return body;
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("[store-logo] failed:") << e.what();
        co_return std::nullopt;
    }
}
