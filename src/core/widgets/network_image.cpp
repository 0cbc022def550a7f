/*
 * Loads pictures by address and remembers a state for each one. pixmap() answers from memory or
 * calls request(), whose reply handler stores the picture, sets the state and then emits
 * `finished`, so a slot can call pixmap() at once.
 */
#include "core/widgets/network_image.h"

#include "core/network/picture_address.h"

#include <QCoreApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

namespace {
constexpr qint64 kDiskCacheBytes = 50LL * 1024 * 1024;
constexpr int kMaxPixmaps = 500;
} // namespace

NetworkImageLoader &NetworkImageLoader::instance()
{
    // The application owns the loader; once it is deleted the pointer reads null and a later call
    // makes a new one.
    static QPointer<NetworkImageLoader> loader;
    if (!loader)
        loader = new NetworkImageLoader(QCoreApplication::instance());
    return *loader;
}

NetworkImageLoader::NetworkImageLoader(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Without a cache folder, pictures are kept in memory only.
    if (!folder.isEmpty()) {
        auto *cache = new QNetworkDiskCache(this);
        cache->setCacheDirectory(folder + QStringLiteral("/images"));
        cache->setMaximumCacheSize(kDiskCacheBytes);
        m_nam->setCache(cache);
    }
    // A picture never follows a redirect to another host or scheme.
    m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

bool NetworkImageLoader::isLoadable(const QString &url)
{
    return PictureAddress::isLoadable(QUrl(url));
}

NetworkImageLoader::State NetworkImageLoader::state(const QString &url) const
{
    return m_states.value(url, State::none);
}

QPixmap NetworkImageLoader::pixmap(const QString &url)
{
    if (state(url) == State::ready)
        return m_pixmaps.value(url);
    request(url);
    return {};
}

void NetworkImageLoader::request(const QString &url)
{
    // Loading and failed addresses stop here too, so a request is not doubled and a failure is not
    // tried again.
    if (state(url) != State::none)
        return;
    if (!isLoadable(url)) {
        m_states.insert(url, State::failed);
        return;
    }
    m_states.insert(url, State::loading);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_nam->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        // Deleted later because this runs inside the reply's own signal.
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        // Covers both a network error and data that is not a readable picture.
        if (image.isNull()) {
            m_states.insert(url, State::failed);
        } else {
            // At 500 pictures the whole memory cache is emptied, along with their ready states;
            // failed addresses keep theirs.
            if (m_pixmaps.size() >= kMaxPixmaps) {
                // Forgotten pictures load again (from the disk cache) when next asked for.
                for (auto it = m_pixmaps.cbegin(); it != m_pixmaps.cend(); ++it)
                    m_states.remove(it.key());
                m_pixmaps.clear();
            }
            m_pixmaps.insert(url, QPixmap::fromImage(image));
            m_states.insert(url, State::ready);
        }
        emit finished(url);
    });
}
