#pragma once

#include "core/widgets/kivo_page.h"
#include "features/settings/data/account_api.h"

#include <QJsonObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;
class CustomNumpad;
class KivoButton;
class KivoTextField;
class PinDots;
class QLabel;
class QLineEdit;
class QStackedWidget;

// The signed-in owner's name and e-mail address, changed on the server at once.
class EditProfileScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        QJsonObject user; // the signed-in user, read once when the screen opens
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString, QString)> updateProfile;
        std::function<void(QJsonObject)> userUpdated; // the server's copy of the user
        std::shared_ptr<Navigator> navigator;         // leaves the screen once saved
    };
    explicit EditProfileScreen(Dependencies deps, QWidget *parent = nullptr);

    KivoTextField *nameField() const { return m_name; }
    KivoTextField *emailField() const { return m_email; }
    KivoButton *saveButton() const { return m_save; }
    QString errorText() const;
    QCoro::Task<> save();

protected:
    void retranslate() override;

private:
    void setError(const QString &text);
    Dependencies m_deps;
    KivoTextField *m_name = nullptr;
    KivoTextField *m_email = nullptr;
    QLabel *m_error = nullptr;
    KivoButton *m_save = nullptr;
    bool m_saving = false;
};

// The login PIN replaced in three steps: the current PIN (checked with the server), the new
// PIN and its confirmation.
class ChangePinScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        bool salesperson = false;
        std::function<QCoro::Task<PinVerdict>(QString)> verifyPin;
        // Throws the request's failure.
        std::function<QCoro::Task<>(QString, QString, bool)> changePin;
        std::shared_ptr<Navigator> navigator; // leaves the screen once changed
    };
    explicit ChangePinScreen(Dependencies deps, QWidget *parent = nullptr);

    int step() const { return m_step; }
    QLineEdit *field(int step) const { return m_fields.value(step); }
    KivoButton *primaryButton() const { return m_primary; }
    QString errorText() const;
    bool isBusy() const { return m_busy; }
    QCoro::Task<> primaryAction();
    void back();

    // Digits only, at most four.
    static QString sanitizePin(const QString &text);

protected:
    void retranslate() override;

private:
    void goToStep(int step);
    void setError(const QString &text);
    void refresh();
    QCoro::Task<> submit();
    Dependencies m_deps;
    QList<QLineEdit *> m_fields;
    QStackedWidget *m_steps = nullptr;
    QList<QLabel *> m_stepLabels, m_stepTitles, m_hints;
    QList<QWidget *> m_segments;
    QLabel *m_error = nullptr;
    KivoButton *m_primary = nullptr;
    int m_step = 0;
    bool m_busy = false;
};

// What deleting the account removes, and the way on to the PIN.
class DeleteAccountWarningScreen : public KivoPage {
    Q_OBJECT
public:
    // `navigator` leads on to the PIN.
    explicit DeleteAccountWarningScreen(std::shared_ptr<Navigator> navigator, QWidget *parent = nullptr);
    KivoButton *deleteButton() const { return m_delete; }

private:
    std::shared_ptr<Navigator> m_navigator;
    KivoButton *m_delete = nullptr;
};

// The PIN on a keypad: checked with the server, then the account deleted with it. Three failed
// tries lock the keypad for as long as the screen stays open.
class DeleteAccountPinScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<QCoro::Task<PinVerdict>(QString)> verifyPin;
        // Deletes the account with the PIN: none when done (signed out), else the message (empty:
        // a failure with nothing to say, which the screen words as the generic one).
        std::function<QCoro::Task<std::optional<QString>>(QString)> deleteAccount;
    };
    explicit DeleteAccountPinScreen(Dependencies deps, QWidget *parent = nullptr);

    CustomNumpad *numpad() const { return m_numpad; }
    PinDots *dots() const { return m_dots; }
    QString errorText() const;
    bool isLocked() const { return m_locked; }
    bool isBusy() const { return m_busy; }
    int failures() const { return m_failures; }
    void digit(const QString &digit);
    void backspace();

signals:
    void deleted();

private:
    QCoro::Task<> verifyAndDelete();
    void failed(const QString &text, bool counts);
    void refresh();
    Dependencies m_deps;
    QString m_digits;
    int m_failures = 0;
    bool m_busy = false;
    bool m_locked = false;
    PinDots *m_dots = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_busyLabel = nullptr;
    CustomNumpad *m_numpad = nullptr;
    KivoButton *m_cancel = nullptr;
};
