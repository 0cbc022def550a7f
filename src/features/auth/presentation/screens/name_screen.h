#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

class KivoBackButton;
class KivoButton;
class KivoTextField;

// The fourth sign-up step: the owner's full name (at least 2 characters once trimmed).
// "Next" carries it, trimmed, with the setup token to the e-mail step; pressed too early it
// says what is missing under the field. The field takes at most the backend's 120
// characters and says so at the cap.
class NameScreen : public AuthPage {
    Q_OBJECT
public:
    explicit NameScreen(std::shared_ptr<Navigator> navigator, QString setupToken, QWidget *parent = nullptr);

    QString setupToken() const { return m_setupToken; }
    bool isValid() const;
    KivoTextField *nameField() const { return m_field; }
    KivoButton *nextButton() const { return m_button; }
    void onNext();

protected:
    void retranslate() override;

private:
    void refresh();
    QString m_setupToken;
    AuthLabel *m_heading;
    KivoTextField *m_field;
    KivoButton *m_button;
};
