/*
 * Declares the state and widgets for entering a PIN twice, along with the title that fades from
 * one text to the next. m_confirming decides which entry the keys edit, m_mismatch what the dots
 * and the message show, and m_busy whether keys count at all. Accessors expose this state, while
 * changes come in through the key methods, the timers and the bloc's signal.
 */
#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class AuthBloc;
class CustomNumpad;
class KivoLoading;
class LocaleCubit;
class PinDots;
class QLabel;
class QVBoxLayout;
class ShakeWidget;
class StoreActions;

// A title that cross-fades to its new text (250 ms).
class CrossFadeTitle : public QWidget {
    Q_OBJECT
public:
    explicit CrossFadeTitle(QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    // Zero width lets a narrow layout squeeze the title below the 200 pixels of sizeHint(), while
    // the height stays one full line.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // m_previous is the text fading out; it is drawn only while m_fade runs.
    QString m_text, m_previous;
    QVariantAnimation m_fade;
};

// The salesperson's own PIN at the first sign-in ("/sales/new-pin"): the PIN typed twice
// on the pad; matching entries are sent with the first-login token and land on
// "/salesperson", different ones start over after a short pause. There is no way back.
class SalesNewPinScreen : public AuthPage {
    Q_OBJECT
public:
    // Lets the fourth dot be seen filled before the page changes to the confirmation.
    static constexpr int confirmDelayMs = 300;
    static constexpr int mismatchResetMs = 600;

    SalesNewPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &auth, StoreActions *stores,
                      QString firstLoginToken, LocaleCubit *locale = nullptr, QWidget *parent = nullptr);

    QString firstLoginToken() const { return m_token; }
    QString firstEntry() const { return m_pin; }
    QString confirmEntry() const { return m_confirmPin; }
    bool isConfirming() const { return m_confirming; }
    bool hasMismatch() const { return m_mismatch; }
    bool isBusy() const { return m_busy; }
    QString titleText() const;
    QString captionText() const;
    std::optional<QString> mismatchMessage() const;
    PinDots *dots() const { return m_dots; }
    CustomNumpad *numpad() const { return m_numpad; }

    void onDigit(const QString &digit);
    void onDelete();

private:
    // Returns a reference, so the key methods edit the chosen entry in place.
    QString &currentEntry() { return m_confirming ? m_confirmPin : m_pin; }
    void checkMatch();
    void onAuthState();
    void refresh();
    void retranslate() override;

    // Turns null if the bloc is destroyed first, so test it before use.
    QPointer<AuthBloc> m_auth;
    // Not owned and not tracked: it must stay valid until the page has handled the sign-in.
    StoreActions *m_stores = nullptr;
    QPointer<LocaleCubit> m_locale;
    QString m_token;
    QString m_pin, m_confirmPin;
    bool m_confirming = false;
    bool m_mismatch = false;
    bool m_busy = false;
    QTimer m_confirmTimer;
    QTimer m_resetTimer;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_caption = nullptr;
    CrossFadeTitle *m_title = nullptr;
    PinDots *m_dots = nullptr;
    ShakeWidget *m_shake = nullptr;
    AuthErrorBox *m_messageView = nullptr;
    KivoLoading *m_loading = nullptr;
    CustomNumpad *m_numpad = nullptr;
};
