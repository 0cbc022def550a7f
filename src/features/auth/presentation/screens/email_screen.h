#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

class KivoButton;
class KivoTextField;

// The fifth sign-up step: the owner's e-mail, optional. An empty field skips it ("Skip for
// now"); a non-empty one must look like an address (one "@", a dot after it, no spaces),
// else a red line shows and "Next" is disabled.
class EmailScreen : public AuthPage {
    Q_OBJECT
public:
    EmailScreen(std::shared_ptr<Navigator> navigator, QString setupToken, QString name, QWidget *parent = nullptr);

    QString setupToken() const { return m_setupToken; }
    QString name() const { return m_name; }
    bool hasText() const;
    bool isValidEmail() const;
    static bool looksLikeEmail(const QString &text);
    KivoTextField *emailField() const { return m_field; }
    KivoButton *nextButton() const { return m_button; }
    AuthLabel *invalidLabel() const { return m_invalid; }
    void onContinue();

protected:
    void retranslate() override;

private:
    void refresh();
    QString m_setupToken, m_name;
    AuthLabel *m_heading;
    AuthLabel *m_sub;
    KivoTextField *m_field;
    AuthLabel *m_invalid;
    KivoButton *m_button;
};
