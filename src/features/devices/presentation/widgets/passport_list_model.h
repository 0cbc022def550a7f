#pragma once

#include "core/widgets/kivo_card_list.h"
#include "features/devices/domain/device_passport.h"

#include <QList>
#include <QPair>
#include <QRgb>
#include <QString>

class AppLocalizations;

// "With customer", "In stock", "Swapped", "Resold" or "Blocked".
QString passportStatusLabel(const AppLocalizations &l, PassportStatus status);

// An event of the history in words ("Taken into stock", "Sold" ...), by its stored type; a
// type this application does not write reads as "Other event".
QString passportEventLabel(const AppLocalizations &l, const QString &type);

// What one device passport card shows: a red banner for a blocked device; the model over its
// variant with the status pill at the right; the IMEI; the warranty row; for a device from
// outside the network a notice and its receipt; who sold it, when, and who owns it; and its
// history, newest first, on a rail of dots. The owner's name and phone show only for a
// passport of the shop's own store.
struct PassportRowLook {
    struct Event {
        QString top;   // what happened, and where
        QString below; // the day, and the note
        bool operator==(const Event &) const = default;
    };
    QString id;     // the IMEI
    QString banner; // "" unless the device is blocked
    QString model;
    QString variant; // not shown when empty
    QString status;
    QRgb statusColour = 0;
    QString imei;
    QString warranty;
    QString warrantySource; // not shown when empty
    QString warrantyIcon;
    QRgb warrantyColour = 0;
    QString noticeTitle; // "" unless the device came from outside the network
    QString noticeText;
    QList<QPair<QString, QString>> details; // label and value
    bool ownerShown = false;
    QString historyHeading; // "" without a history
    QList<Event> events;

    bool operator==(const PassportRowLook &) const = default;

    // The card of `passport` in the language of `l`.
    static PassportRowLook of(const AppLocalizations &l, const DevicePassport &passport, bool showOwner);
};

// The passports found, in the order found.
class PassportListModel : public KivoRowsModelOf<PassportRowLook> {
    Q_OBJECT
public:
    using KivoRowsModelOf::KivoRowsModelOf;

    QString displayText(const PassportRowLook &look) const override;
    QStringList shownTexts(const PassportRowLook &look) const override;
};

// Paints a passport inside its card. The banner and the notice wrap, so a card's height
// follows the width of `view`.
class PassportCardDelegate : public KivoCardDelegate {
    Q_OBJECT
public:
    PassportCardDelegate(const PassportListModel *model, KivoCardList *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    int contentHeight(const QModelIndex &index) const override;
    void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const override;

private:
    // The parts of a card, top to bottom, each with its height in a card of the view.
    enum class Part { banner, header, imei, warranty, notice, detail, heading, event };
    struct Block {
        Part part;
        int height;
        int item = 0; // which detail or event
    };
    QList<Block> blocks(const PassportRowLook &look) const;
    int cardWidth() const;

    void paintBanner(QPainter *painter, const QRect &card, const QRect &box, const PassportRowLook &look) const;
    void paintHeader(QPainter *painter, const QRect &box, const QColor &text, const PassportRowLook &look) const;
    void paintWarranty(QPainter *painter, const QRect &box, const PassportRowLook &look) const;
    void paintNotice(QPainter *painter, const QRect &box, const PassportRowLook &look) const;
    void paintHistoryEvent(QPainter *painter, const QRect &box, const QColor &text, const PassportRowLook &look,
                           int at) const;

    const PassportListModel *m_model;
    const KivoCardList *m_view;
};
