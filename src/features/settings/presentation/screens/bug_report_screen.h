#pragma once

#include "core/widgets/kivo_page.h"
#include "features/settings/data/support_api.h"

#include <memory>

class Navigator;
class KivoButton;
class KivoTextField;
class QComboBox;
class QLabel;

// A fault report sent at once to the support team as a ticket of type "bug".
class BugReportScreen : public KivoPage {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<std::shared_ptr<SupportApi>()> api; // asked when the report is sent
        std::shared_ptr<Navigator> navigator;             // leaves the screen once sent
    };
    explicit BugReportScreen(Dependencies deps, QWidget *parent = nullptr);

    // The ticket's message: the labels in the given language, the severity as its key.
    static QString reportText(bool french, const QString &severity, const QString &steps, const QString &expected,
                              const QString &actual);

    QCoro::Task<> submit();
    QString severity() const { return m_severity; }
    void setSeverity(const QString &key);
    QComboBox *severityBox() const { return m_severityBox; }
    KivoTextField *summaryField() const { return m_summary; }
    KivoTextField *stepsField() const { return m_steps; }
    KivoTextField *expectedField() const { return m_expected; }
    KivoTextField *actualField() const { return m_actual; }
    KivoButton *submitButton() const { return m_submit; }
    QString errorText() const;

protected:
    void retranslate() override;

private:
    void setError(const QString &text);
    Dependencies m_deps;
    QString m_severity = QStringLiteral("major");
    QComboBox *m_severityBox = nullptr;
    KivoTextField *m_summary = nullptr;
    KivoTextField *m_steps = nullptr;
    KivoTextField *m_expected = nullptr;
    KivoTextField *m_actual = nullptr;
    QLabel *m_error = nullptr;
    KivoButton *m_submit = nullptr;
    bool m_submitting = false;
};
