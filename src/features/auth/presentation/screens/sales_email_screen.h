#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include "features/auth/presentation/bloc/auth_base.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class AuthBloc;
class KivoBackButton;
class KivoButton;
class KivoTextField;
class LocaleCubit;
class QLabel;
class QVBoxLayout;

// The card that tells a salesperson where the e-mail belongs: "You work at", the store
// and the owner, on a green tint.
class FoundStoreCard : public QWidget {
    Q_OBJECT
public:
    explicit FoundStoreCard(QWidget *parent = nullptr);

    void setContent(const QString &caption, const QString &storeName, const QString &ownerName);
    QString caption() const { return m_caption; }
    QString storeName() const { return m_storeName; }
    QString ownerName() const { return m_ownerName; }
    // Fades in over 280 ms while growing from 95 %.
    void playEntrance();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption, m_storeName, m_ownerName;
    QVariantAnimation m_entrance;
};

// The salesperson's first sign-in step ("/sales/email"): the e-mail the owner registered is
// looked up; the store it belongs to shows on a card and the button leads on to the PIN.
class SalesEmailScreen : public AuthPage {
    Q_OBJECT
public:
    explicit SalesEmailScreen(std::shared_ptr<Navigator> navigator, AuthBloc &auth, LocaleCubit *locale = nullptr,
                              QWidget *parent = nullptr);

    // An address of the form local@domain.tld after trimming: no spaces, one "@", a dot
    // after it.
    static bool isValidEmail(const QString &text);

    KivoBackButton *backButton() const { return m_back; }
    KivoTextField *emailField() const { return m_field; }
    KivoButton *actionButton() const { return m_button; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    FoundStoreCard *storeCard() const { return m_card; }
    std::optional<QString> errorMessage() const { return m_error; }
    const std::optional<AuthSalespersonFound> &foundStore() const { return m_found; }
    bool isBusy() const { return m_busy; }

    // What the button runs without a found store.
    void onLookup();

private:
    bool isValid() const;
    void onAuthState();
    void onTextChanged();
    void continueToPin();
    void refresh();
    void retranslate() override;

    QPointer<AuthBloc> m_auth;
    QPointer<LocaleCubit> m_locale;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    KivoBackButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    KivoTextField *m_field = nullptr;
    AuthErrorBox *m_errorView = nullptr;
    FoundStoreCard *m_card = nullptr;
    KivoButton *m_button = nullptr;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<AuthSalespersonFound> m_found;
};
