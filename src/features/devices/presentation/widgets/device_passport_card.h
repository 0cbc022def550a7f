#pragma once

#include "features/devices/domain/device_passport.h"

#include <QFrame>

class AppLocalizations;

// "With customer", "In stock", "Swapped", "Resold" or "Blocked".
QString passportStatusLabel(const AppLocalizations &l, PassportStatus status);

// An event of the history in words ("Taken into stock", "Sold" ...), by its stored type; a
// type this application does not write reads as "Other event".
QString passportEventLabel(const AppLocalizations &l, const QString &type);

// One device passport: status, IMEI, warranty, where the device came from, who sold it and
// who owns it, and its history, newest first. A blocked device carries a red banner. The
// owner's name and phone show only for a passport of the shop's own store.
class DevicePassportCard : public QFrame {
    Q_OBJECT
public:
    DevicePassportCard(const DevicePassport &passport, bool showOwner, QWidget *parent = nullptr);

    const DevicePassport &passport() const { return m_passport; }
    bool showsBlockedBanner() const { return m_banner != nullptr; }
    // The warranty row's first line.
    QString warrantyText() const;
    // The history's event lines, newest first.
    QStringList timeline() const { return m_timeline; }
    bool showsOwner() const { return m_ownerShown; }

private:
    DevicePassport m_passport;
    QWidget *m_banner = nullptr;
    QString m_warranty;
    QStringList m_timeline;
    bool m_ownerShown = false;
};
