#pragma once

#include "core/widgets/kivo_page.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class KivoFilterChip;
class NotificationCubit;
class QPushButton;

// The notification centre: the signed-in user's notifications from the backend, all or only
// the unread ones; tapping an unread card marks it read, "Mark all read" marks them all.
// Nothing is kept on the device.
class NotificationsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ApiClient> api;
        QPointer<NotificationCubit> cubit; // the application's unread count
    };
    explicit NotificationsScreen(Dependencies deps, QWidget *parent = nullptr);

    // "5/3/2026 09:07" for "2026-03-05T09:07:00Z": the fields as written, without a zone
    // conversion; "--" when the text is not a date-time.
    static QString formatSentAt(const QVariant &sentAt);

    QCoro::Task<> load();
    QCoro::Task<> markRead(QString id);
    QCoro::Task<> markAllRead();
    void setUnreadOnly(bool unreadOnly);

    const QList<QVariantMap> &notifications() const { return m_items; }
    int unreadCount() const { return m_unread; }
    bool isLoading() const { return m_loading; }
    bool unreadOnly() const { return m_unreadOnly; }
    QWidget *card(const QString &id) const { return m_cards.value(id); }
    KivoFilterChip *allChip() const { return m_allChip; }
    KivoFilterChip *unreadChip() const { return m_unreadChip; }
    QPushButton *markAllButton() const { return m_markAll; }

protected:
    void retranslate() override;

private:
    void rebuild();
    QWidget *buildCard(const QVariantMap &item);

    Dependencies m_deps;
    QList<QVariantMap> m_items;
    int m_unread = 0;
    bool m_loading = true;
    bool m_unreadOnly = false;
    quint64 m_request = 0; // the latest list request
    QHash<QString, QWidget *> m_cards;
    KivoFilterChip *m_allChip = nullptr;
    KivoFilterChip *m_unreadChip = nullptr;
    QPushButton *m_markAll = nullptr;
};
