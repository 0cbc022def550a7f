#pragma once

#include "core/models/store_model.h"
#include "core/storage/hive_cache.h"

#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class KivoSwitch;
class KivoTextField;
class QLabel;
class SettingsStrings;

// The tiles of the store's settings page, each painted as a settings card.

// The store card: its name, category, city, address (saved by the check mark or Return) and
// access.
class StoreSettingsStoreCard : public QWidget {
    Q_OBJECT
public:
    struct State {
        StoreModel store;
        QString addressText;        // the address as typed
        bool savingAddress = false; // the check mark gives way to a spinner
    };
    struct Actions {
        std::function<void(const QString &text)> addressEdited;
        std::function<void()> saveAddress;
    };
    StoreSettingsStoreCard(const State &state, const SettingsStrings &s, Actions actions, QWidget *parent = nullptr);

    KivoTextField *addressField() const { return m_address; }
    QWidget *saveAddressButton() const { return m_saveAddress; }
    // The value shown beside a caption (null for another caption).
    QLabel *rowValue(const QString &caption) const { return m_rows.value(caption); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Actions m_actions;
    KivoTextField *m_address = nullptr;
    QWidget *m_saveAddress = nullptr;
    QMap<QString, QLabel *> m_rows;
};

// The face of the business type's tile: the type, and the chevron (a spinner while it is saved).
class StoreBusinessTypeFace : public QWidget {
    Q_OBJECT
public:
    StoreBusinessTypeFace(const QString &businessType, bool saving, const SettingsStrings &s,
                          QWidget *parent = nullptr);
    QLabel *label() const { return m_businessLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_businessLabel = nullptr;
};

// The face of the tax tile: the tax configured on this device, or that none is.
class StoreTaxFace : public QWidget {
    Q_OBJECT
public:
    explicit StoreTaxFace(const SettingsStrings &s, QWidget *parent = nullptr);
    QLabel *label() const { return m_taxLabel; }
    void setTax(const std::optional<TaxConfig> &tax, const SettingsStrings &s);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_taxIcon = nullptr;
    QLabel *m_taxLabel = nullptr;
};

// Whether the receipts of this device print the store's phone.
class StoreReceiptPhoneTile : public QWidget {
    Q_OBJECT
public:
    StoreReceiptPhoneTile(bool showPhone, const SettingsStrings &s, QWidget *parent = nullptr);
    KivoSwitch *phoneSwitch() const { return m_phoneSwitch; }

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KivoSwitch *m_phoneSwitch = nullptr;
};

// The store's invite code, with the button that copies it.
class StoreInviteBox : public QWidget {
    Q_OBJECT
public:
    StoreInviteBox(const QString &code, const SettingsStrings &s, QWidget *parent = nullptr);

signals:
    void copyAsked(const QString &code);

protected:
    void paintEvent(QPaintEvent *event) override;
};
