#pragma once

#include "core/widgets/kivo_card_list.h"

#include <QString>

// What one notification card shows: a dot (the accent while unread), the title over the body
// (when there is one) over the time, both wrapped to the card's width; an unread card has an
// accent border.
struct NotificationRowLook {
    QString id;
    QString title;
    QString body; // not shown when empty
    QString time;
    bool unread = false;

    bool operator==(const NotificationRowLook &) const = default;
};

// The rows of the notification centre.
class NotificationListModel : public KivoRowsModelOf<NotificationRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const NotificationRowLook &look) const override;
    QStringList shownTexts(const NotificationRowLook &look) const override;
};

// Paints a notification inside its card. The title and the body wrap, so a card's height
// follows the width of `view`.
class NotificationRowDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    NotificationRowDelegate(const NotificationListModel *model, KivoCardList *view);

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;

private:
    // The width the title, the body and the time have in a card of the view.
    int textWidth() const;

    const NotificationListModel *m_model;
    const KivoCardList *m_view;
};
