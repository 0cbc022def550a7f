#pragma once

#include "core/models/employee_model.h"
#include "core/widgets/kivo_page.h"

#include <QHash>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class StockLedgerOps;
class EmployeeAvatar;
class EmployeeRepository;
class Navigator;
class KivoButton;
class KivoSwitch;
class KivoTag;
class KivoTextField;
class QLabel;
class QVBoxLayout;
class Session;

// One member of the current store's team, for the owner: the salesperson code, the commission
// rate on service sales and the twelve permission flags (the two device flags only for a
// store that sells phones), the member's figures, the way to the activity report, a new
// temporary PIN and the deactivation. Nothing is kept on the device: "Save changes" sends the
// edits to the backend, and leaving otherwise drops them. The screen closes itself with true
// after a save or a deactivation (the team list reloads), and with false by its back button.
//
// A member whose settings map is not known (rebuilt from the offline copy, or opened by its
// path alone) shows its switches and "Save changes" disabled: saving would overwrite the
// member's real flags with switches that only look off.
class EmployeeDetailScreen : public KivoPage {
    Q_OBJECT
public:
    // The member's form column, as wide as it always was.
    static constexpr int kMemberFormWidth = 640 - 2 * 24;
    struct Dependencies {
        std::shared_ptr<EmployeeRepository> repository;
        std::shared_ptr<const Session> session; // none: no current store
        std::shared_ptr<StockLedgerOps> stock;  // whether the store sells phones; none: it does not
        // Closes the screen with a result; none: the navigator goes back with it.
        std::function<void(bool)> close;
        std::shared_ptr<Navigator> navigator;
    };

    EmployeeDetailScreen(Dependencies deps, EmployeeModel member, QWidget *parent = nullptr);
    ~EmployeeDetailScreen() override;

    const EmployeeModel &member() const { return m_member; }
    bool sellsPhones() const { return m_sellsPhones; }
    bool settingsKnown() const { return m_member.settings.has_value(); }
    QString titleText() const;
    QString headerName() const;
    QString headerEmail() const;
    QString avatarText() const;
    KivoTag *statusTag() const { return m_statusTag; }
    KivoTextField *codeField() const { return m_code; }
    KivoTextField *commissionField() const { return m_commission; }
    KivoSwitch *permissionSwitch(const QString &key) const { return m_switches.value(key); }
    QWidget *permissionRow(const QString &key) const { return m_rows.value(key); }
    // What each switch holds (the below-minimum flag keeps its own value while disabled).
    bool permissionValue(const QString &key) const { return m_values.value(key); }
    QString totalSalesText() const;
    QString revenueText() const;
    KivoButton *activityButton() const { return m_activity; }
    KivoButton *resetPinButton() const { return m_resetPin; }
    KivoButton *deactivateButton() const { return m_deactivate; }
    KivoButton *saveButton() const { return m_save; }
    bool isSaving() const { return m_saving; }
    bool isResetting() const { return m_resetting; }
    bool isDeactivating() const { return m_deactivating; }

    // The commission field as first shown: empty for 0, no decimals for a whole rate, else the
    // rate as stored.
    static QString commissionText(double rate);
    // The body "Save changes" sends, from the fields and switches; none (with the field's
    // error shown) when the commission is not a number.
    std::optional<QJsonObject> saveBody();

    // What the buttons do.
    QCoro::Task<> saveChanges();
    void askResetPin();
    QCoro::Task<> resetPin();
    void askDeactivate();
    QCoro::Task<> deactivateEmployee();
    void openActivity();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void applyTexts();
    void applyTheme();
    void refreshSwitches();
    void refreshButtons();
    void closeWith(bool result);
    QString currentStoreId() const;
    std::optional<QString> currentCurrency() const;

    Dependencies m_deps;
    EmployeeModel m_member;
    bool m_sellsPhones = false;
    QString m_initialCommission;
    QHash<QString, bool> m_values;
    bool m_saving = false;
    bool m_resetting = false;
    bool m_deactivating = false;

    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    EmployeeAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_email = nullptr;
    KivoTag *m_statusTag = nullptr;
    QVBoxLayout *m_headerTagSlot = nullptr;
    QLabel *m_codeLabel = nullptr;
    KivoTextField *m_code = nullptr;
    QLabel *m_commissionLabel = nullptr;
    KivoTextField *m_commission = nullptr;
    QLabel *m_commissionNote = nullptr;
    QLabel *m_unknownNote = nullptr;
    QHash<QString, KivoSwitch *> m_switches;
    QHash<QString, QWidget *> m_rows;
    QHash<QString, QLabel *> m_switchLabels;
    QLabel *m_belowMinNote = nullptr;
    QLabel *m_salesCaption = nullptr;
    QLabel *m_salesValue = nullptr;
    QLabel *m_revenueCaption = nullptr;
    QLabel *m_revenueValue = nullptr;
    KivoButton *m_activity = nullptr;
    KivoButton *m_resetPin = nullptr;
    KivoButton *m_deactivate = nullptr;
    KivoButton *m_save = nullptr;
};
