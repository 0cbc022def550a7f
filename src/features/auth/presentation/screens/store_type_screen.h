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
    StoreTypeScreen(std::shared_ptr<Navigator> navigator, QString setupToken, QString name,
                    std::optional<QString> email, bool isAddingNewStore, QWidget *parent = nullptr);

    // The nine category keys in grid order.
    static const QStringList &categoryKeys();

    std::optional<QString> selectedCategory() const { return m_selected; }
    bool showsError() const { return m_showError; }
    double shakeOffset() const { return m_shakeOffset; }
    KivoPressable *tile(const QString &key) const;
    KivoButton *nextButton() const { return m_button; }
    AuthLabel *errorLabel() const { return m_errorLabel; }

    void selectCategory(const QString &key);
    void onNext();

protected:
    void retranslate() override;
    void innerEntrances() override;

private:
    void refresh();

    QString m_setupToken, m_name;
    std::optional<QString> m_email;
    bool m_adding;
    std::optional<QString> m_selected;
    bool m_showError = false;
    double m_shakeOffset = 0;
    QVariantAnimation m_shake;
    AuthLabel *m_heading;
    AuthLabel *m_sub;
    QWidget *m_gridHost;
    QWidget *m_grid;
    QList<KivoPressable *> m_tiles;
    QList<AuthLabel *> m_tileLabels;
    AuthLabel *m_errorLabel;
    KivoButton *m_button;
};
