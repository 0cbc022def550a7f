#pragma once

#include "core/models/employee_model.h"
#include "core/utils/currency.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_sheet_content.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class KivoButton;
class KivoPressable;
class KivoTextField;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// Pieces shared by the team screens.
namespace TeamLook {
QColor text(const QWidget *context);  // the theme's main text colour
QColor muted(const QWidget *context); // secondary text
QColor page(const QWidget *context);  // the page background
// Sets the label's font and colour.
void style(QLabel *label, const QFont &font, const QColor &color);
} // namespace TeamLook

// A round avatar: a letter (or a medal) on a tint of its colour.
class EmployeeAvatar : public QWidget {
    Q_OBJECT
public:
    EmployeeAvatar(int size, QWidget *parent = nullptr);
    void set(const QString &text, const QColor &color);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    QString m_text;
    QColor m_color;
};

// One member on the team screen: the avatar (a medal for the three best sellers, else the
// initial of the full name, amber while the invitation is pending), the name with a "Pending"
// tag, the e-mail, the code, the invitation line with "Resend", the revenue and sales count,
// and a menu with "Manage Settings" and "Remove Employee". Enters with a fade and a short
// rise (KivoListItem).
class EmployeeCard : public KivoListItem {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open, manage, remove, resend;
    };
    EmployeeCard(const EmployeeModel &member, const KivoCurrency &currency, Actions actions, QWidget *parent = nullptr);

    const EmployeeModel &member() const { return m_member; }
    EmployeeAvatar *avatar() const { return m_avatar; }
    QString nameText() const;
    QString emailText() const; // "" when the line is hidden
    QString codeText() const;  // "" when the line is hidden
    bool showsPendingTag() const;
    bool showsInviteLine() const;
    QPushButton *resendButton() const { return m_resend; }
    QString revenueText() const; // "" when hidden
    QString salesText() const;   // "" when hidden
    QToolButton *menuButton() const { return m_menuButton; }
    QAction *manageAction() const { return m_manage; }
    QAction *removeAction() const { return m_remove; }

private:
    EmployeeModel m_member;
    EmployeeAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QWidget *m_pendingTag = nullptr;
    QLabel *m_email = nullptr;
    QLabel *m_code = nullptr;
    QWidget *m_inviteLine = nullptr;
    QPushButton *m_resend = nullptr;
    QLabel *m_revenue = nullptr;
    QLabel *m_sales = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_manage = nullptr;
    QAction *m_remove = nullptr;
};

// The invitation sheet: the name and the e-mail, checked when "Send Invitation" is pressed.
// Accepted with the trimmed values; closing it any other way discards what was typed.
class InviteEmployeeSheet : public KivoSheetContent {
    Q_OBJECT
public:
    explicit InviteEmployeeSheet(QWidget *openedFrom);

    KivoTextField *nameField() const { return m_name; }
    KivoTextField *emailField() const { return m_email; }
    KivoButton *sendButton() const { return m_send; }
    QString name() const { return m_acceptedName; }
    QString email() const { return m_acceptedEmail; }

    // "^[^@]+@[^@]+\.[^@]+$" on the trimmed text.
    static bool isValidEmail(const QString &email);
    // Checks both fields, shows what is wrong, and accepts when both pass.
    void submit();

private:
    KivoTextField *m_name = nullptr;
    KivoTextField *m_email = nullptr;
    KivoButton *m_send = nullptr;
    QString m_acceptedName;
    QString m_acceptedEmail;
};

// The temporary-PIN sheet: the PIN with a blank between its characters in a framed box that
// copies it (without the blanks) on a tap, and, when the invitation e-mail did not go out, an
// amber warning to write it down. The PIN lives only in this sheet's widgets.
class TempPinSheet : public KivoSheetContent {
    Q_OBJECT
public:
    TempPinSheet(QWidget *openedFrom, bool emailSent, const QString &name, const QString &tempPin);

    QString shownPin() const;
    QString instructions() const;
    bool showsWarning() const;
    KivoPressable *pinBox() const { return m_box; }
    KivoButton *doneButton() const { return m_done; }
    // What a tap on the PIN box does.
    void copyPin();

    // The PIN as shown: one blank between characters.
    static QString spaced(const QString &pin);

private:
    QString m_pin;
    QLabel *m_pinLabel = nullptr;
    QLabel *m_instructions = nullptr;
    QWidget *m_warning = nullptr;
    KivoPressable *m_box = nullptr;
    KivoButton *m_done = nullptr;
};

// Shows the temporary-PIN sheet over the window of `context` and completes when it closes;
// an empty PIN shows nothing and completes at once.
QCoro::Task<> showTempPin(QWidget *context, bool emailSent, QString name, QString tempPin);
// The sheet showing or waiting over the window of `context` (tests and screenshots).
TempPinSheet *openTempPinSheet(QWidget *context);
