#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// The store's logo for printed documents, fetched once and kept in memory and in a file so
// that receipts carry it offline. Only addresses on https (or on the configured backend's own
// scheme and host) are fetched, at most kMaxBytes, and only bytes that decode as an image are
// kept or returned.
class StoreLogo {
public:
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kTimeoutMs = 12000;

    // The image bytes, or none (blank or refused address, download failure, not an image).
    // Never throws.
    static QCoro::Task<std::optional<QByteArray>> bytes(std::optional<QString> url);
    // Drops the memory entry of the address; its file stays.
    static void forget(const std::optional<QString> &url);

    // The file a logo address is kept in: "store_logo_" + a 32-bit hash in hexadecimal.
    static QString fileNameFor(const QString &url);
    // Whether the address may be fetched: https, or the backend's own scheme, host and port.
    static bool isAllowed(const QUrl &url, const QUrl &backendBase);

    // The folder of the logo files (default: the user's documents folder).
    static void setDirectory(const QString &dir);
    static QString directory();
    // The backend address whose scheme and host are trusted besides https (default: the
    // configured API base address).
    static void setBackendBaseUrl(const QString &url);
    // Forgets every memory entry (tests restarting the process).
    static void clearMemory();
};
