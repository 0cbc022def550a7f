#pragma once

#include "core/models/employee_model.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_page.h"

#include <QList>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class EmployeeCard;
class EmployeeCubit;
class EmployeeRepository;
class Navigator;
class InviteEmployeeSheet;
class KivoButton;
class KivoEmptyState;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class Session;

// The current store's team for its owner: one card per member with the figures and the
// invitation state, an invitation by e-mail (the backend's temporary PIN shown once in a
// sheet), resending an invitation, removing a member and opening a member's own screen
// (which gives true back after a change, and the list reloads). It follows
// the current store of the Session and loads the team of each store it is given.
class EmployeesScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<EmployeeRepository> repository;
        std::shared_ptr<const Session> session; // none: no current store
        std::shared_ptr<Navigator> navigator;   // where a member's card leads
    };
    enum class Body { placeholder, error, empty, list };

    explicit EmployeesScreen(Dependencies deps, QWidget *parent = nullptr);
    ~EmployeesScreen() override;

    EmployeeCubit &cubit() const { return *m_cubit; }
    QString storeId() const { return m_storeId; }
    Body body() const;
    QList<EmployeeCard *> cards() const;
    EmployeeCard *cardFor(const QString &employeeId) const;
    KivoButton *inviteButton() const { return m_invite; }
    KivoEmptyState *emptyState() const { return m_empty; }
    KivoButton *retryButton() const { return m_retry; }
    QLabel *errorText() const { return m_errorText; }
    QScrollArea *list() const { return m_scroll; }
    QString titleText() const;
    // The invitation sheet while it is open.
    InviteEmployeeSheet *inviteSheet() const;

    // What the controls do.
    void showInviteSheet();
    QCoro::Task<> invite(QString email, QString fullName);
    QCoro::Task<> resendInvite(EmployeeModel member);
    void confirmRemove(const EmployeeModel &member);
    QCoro::Task<> removeMember(EmployeeModel member);
    void openMember(const EmployeeModel &member);
    void reload();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    void applyTexts();
    void applyTheme();
    void render();
    void placeInviteButton();
    void onStoreState();
    KivoCurrency currency() const;

    Dependencies m_deps;
    EmployeeCubit *m_cubit = nullptr;
    QString m_storeId;
    QString m_lastStoreSeen;
    QList<EmployeeModel> m_shownMembers;
    bool m_cardsStale = true;

    QLabel *m_title = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_errorPage = nullptr;
    QWidget *m_offlineIcon = nullptr;
    QLabel *m_errorText = nullptr;
    KivoButton *m_retry = nullptr;
    KivoEmptyState *m_empty = nullptr;
    QWidget *m_emptyPage = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QPointer<EmployeeCard>> m_cards;
    KivoButton *m_invite = nullptr;
    QPointer<InviteEmployeeSheet> m_inviteSheet;
};
