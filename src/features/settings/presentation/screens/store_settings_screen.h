#pragma once

#include "core/error/failure.h"
#include "core/models/store_model.h"
#include "core/storage/device_preferences.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_sheet_content.h"

#include <QPointer>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class KivoSwitch;
class KivoTextField;
class QLabel;
class QLineEdit;
class QPushButton;
class Session;
class StoreActions;
class StoreSettingsStoreCard;
class StoreTaxFace;

// The tax line's editor: a label and a rate from 0 to 100 (a comma works as the decimal
// mark). Closes with (label, rate); "Remove" closes with an empty label and 0.
class TaxEditorSheet : public KivoSheetContent {
    Q_OBJECT
public:
    TaxEditorSheet(QWidget *openedFrom, const std::optional<TaxConfig> &current);
    std::optional<TaxConfig> result() const { return m_result; }
    QLineEdit *labelField() const { return m_label; }
    QLineEdit *rateField() const { return m_rate; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *removeButton() const { return m_remove; }
    QString errorText() const;
    void save();

private:
    std::optional<TaxConfig> m_result;
    QLineEdit *m_label = nullptr;
    QLineEdit *m_rate = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
};

// The business types to choose from, the current one marked; result() is the code chosen.
class BusinessTypeSheet : public KivoSheetContent {
    Q_OBJECT
public:
    BusinessTypeSheet(QWidget *openedFrom, const QString &current);
    std::optional<QString> result() const { return m_result; }
    QPushButton *option(const QString &code) const;

private:
    std::optional<QString> m_result;
    QMap<QString, QPushButton *> m_options;
};

// The current store's settings: its card with the address (saved on the server by the check
// mark or Return), its business type (saved on the server), switching or adding a store, the
// tax line and whether receipts print the phone (both on this device), and the invite code.
// Leaving the page with a typed address not saved asks whether to keep editing or discard it.
class StoreSettingsScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<const Session> session; // the current store
        StoreActions *stores = nullptr;         // the store's edits go through it
        // PATCH "/stores/<id>": the address the server kept, or the failure.
        std::function<QCoro::Task<std::expected<std::optional<QString>, Failure>>(QString, std::optional<QString>)>
            updateAddress;
        // PATCH "/stores/<id>": the type the server kept, or the failure.
        std::function<QCoro::Task<std::expected<QString, Failure>>(QString, QString)> updateBusinessType;
        std::shared_ptr<Navigator> navigator; // to the store picker and a new store
        // The store's tax and whether its receipts show the phone; none: no tax, the phone shown,
        // nothing kept.
        std::shared_ptr<DevicePreferences> preferences;
    };
    explicit StoreSettingsScreen(Dependencies deps, QWidget *parent = nullptr);
    ~StoreSettingsScreen() override;

    std::optional<StoreModel> store() const;
    KivoTextField *addressField() const { return m_address; }
    QWidget *saveAddressButton() const { return m_saveAddress; }
    QWidget *businessTypeTile() const { return m_businessTile; }
    QString businessTypeText() const;
    QWidget *taxTile() const { return m_taxTile; }
    QString taxText() const;
    KivoSwitch *receiptPhoneSwitch() const { return m_phoneSwitch; }
    QWidget *inviteBox() const { return m_invite; }
    QString rowValue(const QString &caption) const;

    // Whether the address field holds a text other than the store's address (none while it is
    // being saved).
    bool hasUnsavedAddress() const;
    // The way out of the page (its back button, Escape): with an unsaved address typed, it asks
    // first whether to leave without it.
    void leaveAsked();
    KivoConfirmDialog *leaveQuestion() const { return m_leaveQuestion; }

    QCoro::Task<> saveAddress();
    QCoro::Task<> chooseBusinessType();
    void editTax();

protected:
    void retranslate() override { rebuild(); }

private:
    void rebuild();
    void readKept(const StoreModel &current);
    void refreshTiles();

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_storeId;
    // What this screen keeps once read: the address typed, the tax and the phone flag.
    std::optional<QString> m_addressText;
    std::optional<std::optional<TaxConfig>> m_tax;
    std::optional<bool> m_showPhone;
    bool m_savingAddress = false;
    bool m_savingType = false;
    KivoTextField *m_address = nullptr;
    QWidget *m_saveAddress = nullptr;
    QWidget *m_businessTile = nullptr;
    QLabel *m_businessLabel = nullptr;
    QWidget *m_taxTile = nullptr;
    QLabel *m_taxLabel = nullptr;
    StoreTaxFace *m_taxFace = nullptr;
    KivoSwitch *m_phoneSwitch = nullptr;
    QWidget *m_invite = nullptr;
    StoreSettingsStoreCard *m_storeCard = nullptr;
    QPointer<KivoConfirmDialog> m_leaveQuestion;
};
