#pragma once

#include "core/widgets/kivo_page.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class KivoCardList;
class KivoEmptyState;
class KivoFilterChip;
class KivoLoading;
class NotificationCubit;
class NotificationListModel;
class QHBoxLayout;
class QPushButton;
class QScrollArea;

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
    // The notifications' cards, and the row of the one with this id (-1 when it is not shown).
    NotificationListModel *listModel() const { return m_model; }
    KivoCardList *list() const { return m_list; }
    int rowOf(const QString &id) const;
    KivoFilterChip *allChip() const { return m_allChip; }
    KivoFilterChip *unreadChip() const { return m_unreadChip; }
    QPushButton *markAllButton() const { return m_markAll; }

protected:
    void retranslate() override;

private:
    void rebuild();
    // Puts the filter chips in the layout, again when their texts change.
    void placeChips();
    void activate(int row);

    Dependencies m_deps;
    QList<QVariantMap> m_items;
    int m_unread = 0;
    bool m_loading = true;
    bool m_unreadOnly = false;
    quint64 m_request = 0; // the latest list request
    QHBoxLayout *m_chips = nullptr;
    KivoLoading *m_loader = nullptr;
    QScrollArea *m_column = nullptr;
    KivoEmptyState *m_empty = nullptr;
    NotificationListModel *m_model = nullptr;
    KivoCardList *m_list = nullptr;
    KivoFilterChip *m_allChip = nullptr;
    KivoFilterChip *m_unreadChip = nullptr;
    QPushButton *m_markAll = nullptr;
};
