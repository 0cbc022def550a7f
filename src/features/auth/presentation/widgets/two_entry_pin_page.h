#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

class AuthBloc;
class CustomNumpad;
class KivoBackButton;
class KivoLoading;
class PinDots;
class ShakeWidget;
class QVariantAnimation;
struct AuthState;

// A PIN typed twice on the pad (or the keyboard): the first entry, 300 ms later the
// confirmation; equal entries are sent (send()), different ones show the mismatch line and
// shake the dots, and 600 ms later the pad starts over from an empty first entry while the
// mismatch line stays until the next key. The back
// button leaves the confirmation for the first entry (kept as typed), else pops the page.
// Keys are ignored while a PIN waits for its answer.
class TwoEntryPinPage : public AuthPage {
    Q_OBJECT
public:
    static constexpr int confirmDelayMs = 300;
    static constexpr int mismatchResetMs = 600;

    TwoEntryPinPage(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, int step, QWidget *parent = nullptr);

    QString firstEntry() const { return m_pin; }
    QString confirmEntry() const { return m_confirmPin; }
    bool isConfirming() const { return m_confirming; }
    bool hasMismatch() const { return m_mismatch; }
    bool isSubmitting() const { return m_submitting; }
    QString title() const;

    PinDots *dots() const { return m_dots; }
    CustomNumpad *numpad() const { return m_numpad; }
    KivoBackButton *backButton() const { return m_back; }
    SignupStepBar *stepBar() const { return m_stepBar; }
    AuthLabel *mismatchLabel() const { return m_mismatchLabel; }
    // The title's cross-fade to a new text (it belongs to the title).
    const QVariantAnimation *titleFade() const { return m_titleFade; }

    void onDigit(const QString &digit);
    void onDelete();
    void onBack();

protected:
    // Sends the matching PIN (the page is already submitting).
    virtual void send(const QString &pin) = 0;
    virtual void onAuthState(const AuthState &state) = 0;
    void retranslate() override;
    void setSubmitting(bool submitting);
    // Both entries emptied, back on the first.
    void startOver();

    AuthBloc &m_bloc;

private:
    void checkMatch();
    void refresh();
    // The title cross-fades to its new text.
    void fadeTitleIn();

    QString m_pin, m_confirmPin;
    bool m_confirming = false;
    bool m_mismatch = false;
    bool m_submitting = false;
    SignupStepBar *m_stepBar = nullptr;
    KivoBackButton *m_back;
    AuthLabel *m_title;
    QVariantAnimation *m_titleFade;
    AuthLabel *m_mismatchLabel;
    PinDots *m_dots;
    ShakeWidget *m_shake;
    KivoLoading *m_loading;
    CustomNumpad *m_numpad;
};
