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

    TwoEntryPinPage(AuthBloc &bloc, int step, QWidget *parent = nullptr);

    QString firstEntry() const { return _pin; }
    QString confirmEntry() const { return _confirmPin; }
    bool isConfirming() const { return _confirming; }
    bool hasMismatch() const { return _mismatch; }
    bool isSubmitting() const { return _submitting; }
    QString title() const;

    PinDots *dots() const { return _dots; }
    CustomNumpad *numpad() const { return _numpad; }
    KivoBackButton *backButton() const { return _back; }
    SignupStepBar *stepBar() const { return _stepBar; }
    AuthLabel *mismatchLabel() const { return _mismatchLabel; }
    // The title's cross-fade to a new text (it belongs to the title).
    const QVariantAnimation *titleFade() const { return _titleFade; }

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

    AuthBloc &_bloc;

private:
    void checkMatch();
    void refresh();
    // The title cross-fades to its new text.
    void fadeTitleIn();

    QString _pin, _confirmPin;
    bool _confirming = false;
    bool _mismatch = false;
    bool _submitting = false;
    SignupStepBar *_stepBar = nullptr;
    KivoBackButton *_back;
    AuthLabel *_title;
    QVariantAnimation *_titleFade;
    AuthLabel *_mismatchLabel;
    PinDots *_dots;
    ShakeWidget *_shake;
    KivoLoading *_loading;
    CustomNumpad *_numpad;
};
