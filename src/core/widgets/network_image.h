#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

class QNetworkAccessManager;

// Pictures from the network for lists and fields (product pictures): fetched once, kept in
// memory and in a disk cache in the application's cache folder. Only the addresses
// PictureAddress::isLoadable accepts (https, or plain http on loopback) are loaded; any other
// address fails at once, without a request.
class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    enum class State { none, loading, ready, failed };

    // The loader of the process (made on first use, a child of the application).
    static NetworkImageLoader &instance();

    State state(const QString &url) const;
    // The picture when it is ready; otherwise starts loading it (once) and gives an empty
    // pixmap. `finished` tells when it is there or has failed.
    QPixmap pixmap(const QString &url);
    void request(const QString &url);

    static bool isLoadable(const QString &url);

signals:
    void finished(const QString &url);

private:
    explicit NetworkImageLoader(QObject *parent);

    QNetworkAccessManager *m_nam = nullptr;
    QHash<QString, State> m_states;
    QHash<QString, QPixmap> m_pixmaps;
};
