#pragma once

#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <optional>

class KivoButton;
class KivoPressable;
class QGridLayout;

// The sixth sign-up step (also the first step of adding a store): the kind of shop, one of
// nine category tiles in two columns. "Next" without a choice shakes the grid and asks for
// one; with a choice it goes on to the store details with everything gathered so far.
class StoreTypeScreen : public AuthPage {
    Q_OBJECT
public:
    StoreTypeScreen(QString setupToken, QString name, std::optional<QString> email, bool isAddingNewStore,
                    QWidget *parent = nullptr);

    // The nine category keys in grid order.
    static const QStringList &categoryKeys();

    std::optional<QString> selectedCategory() const { return _selected; }
    bool showsError() const { return _showError; }
    double shakeOffset() const { return _shakeOffset; }
    KivoPressable *tile(const QString &key) const;
    KivoButton *nextButton() const { return _button; }
    AuthLabel *errorLabel() const { return _errorLabel; }

    void selectCategory(const QString &key);
    void onNext();

protected:
    void retranslate() override;
    void innerEntrances() override;

private:
    void refresh();

    QString _setupToken, _name;
    std::optional<QString> _email;
    bool _adding;
    std::optional<QString> _selected;
    bool _showError = false;
    double _shakeOffset = 0;
    QVariantAnimation _shake;
    AuthLabel *_heading;
    AuthLabel *_sub;
    QWidget *_gridHost;
    QWidget *_grid;
    QList<KivoPressable *> _tiles;
    QList<AuthLabel *> _tileLabels;
    AuthLabel *_errorLabel;
    KivoButton *_button;
};
