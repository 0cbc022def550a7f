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
    EmailScreen(QString setupToken, QString name, QWidget *parent = nullptr);

    QString setupToken() const { return _setupToken; }
    QString name() const { return _name; }
    bool hasText() const;
    bool isValidEmail() const;
    static bool looksLikeEmail(const QString &text);
    KivoTextField *emailField() const { return _field; }
    KivoButton *nextButton() const { return _button; }
    AuthLabel *invalidLabel() const { return _invalid; }
    void onContinue();

protected:
    void retranslate() override;

private:
    void refresh();
    QString _setupToken, _name;
    AuthLabel *_heading;
    AuthLabel *_sub;
    KivoTextField *_field;
    AuthLabel *_invalid;
    KivoButton *_button;
};
