#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AuthBloc;
class CustomNumpad;
class KivoBackButton;
class KivoLoading;
class LocaleCubit;
class PinDots;
class QLabel;
class QVBoxLayout;
class ShakeWidget;
class StoreActions;

// The salesperson's PIN step ("/sales/pin"): four digits on the pad (or the keyboard) send
// the sign-in at once. On a first login the PIN is the temporary one from the invitation.
// Success lands on "/salesperson"; a server that asks for a PIN of the salesperson's own
// opens "/sales/new-pin".
class SalesPinScreen : public AuthPage {
    Q_OBJECT
public:
    SalesPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &auth, StoreActions *stores, QString email,
                   bool isFirstLogin, LocaleCubit *locale = nullptr, QWidget *parent = nullptr);

    QString email() const { return m_email; }
    bool isFirstLogin() const { return m_isFirstLogin; }
    QString pin() const { return m_pin; }
    bool hasError() const { return m_error; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> message() const { return m_message; }

    KivoBackButton *backButton() const { return m_back; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // The first-login note (hidden otherwise).
    QLabel *noteLabel() const { return m_note; }
    PinDots *dots() const { return m_dots; }
    CustomNumpad *numpad() const { return m_numpad; }

    void onDigit(const QString &digit);
    void onDelete();

private:
    void onAuthState();
    void refresh();
    void retranslate() override;

    QPointer<AuthBloc> m_auth;
    StoreActions *m_stores = nullptr;
    QPointer<LocaleCubit> m_locale;
    QString m_email;
    bool m_isFirstLogin = true;
    QString m_pin;
    bool m_error = false;
    bool m_busy = false;
    std::optional<QString> m_message;

    QVBoxLayout *m_column = nullptr;
    KivoBackButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_noteBox = nullptr;
    QLabel *m_note = nullptr;
    PinDots *m_dots = nullptr;
    ShakeWidget *m_shake = nullptr;
    AuthErrorBox *m_messageView = nullptr;
    KivoLoading *m_loading = nullptr;
    CustomNumpad *m_numpad = nullptr;
};
