/*
 * Bug report form: a severity list and four text fields are joined into one plain-text message and
 * sent as a support ticket. The chosen severity is kept as a key in m_severity, apart from the
 * list, whose entries are rebuilt in the current language by retranslate(). submit() checks the
 * fields, builds the message with reportText(), awaits the request and then shows either an error
 * under the form or a notice before going back. Editing a field or choosing a severity clears the
 * error.
 */
#include "features/settings/presentation/screens/bug_report_screen.h"

#include "core/error/guarded.h"
#include "core/network/http_client.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "l10n/app_localizations.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

class Texts : public StringTable {
public:
    using StringTable::StringTable;
    QString title() const { return t("Report a bug", "Signaler un bug"); }
    QString severity() const { return t("Severity", "Sévérité"); }
    // What the report says when no expected behaviour was given.
    QString notGiven() const { return t("N/A", "N/D"); }
    QString minor() const { return t("Minor", "Mineur"); }
    QString major() const { return t("Major", "Majeur"); }
    QString critical() const { return t("Critical", "Critique"); }
    QString summary() const { return t("Summary", "Résumé"); }
    QString steps() const { return t("Steps to reproduce", "Étapes de reproduction"); }
    // Labels the input field, while expected() without "(optional)" is the heading inside the
    // report.
    QString expectedField() const { return t("Expected behavior (optional)", "Comportement attendu (optionnel)"); }
    QString expected() const { return t("Expected behavior", "Comportement attendu"); }
    QString actual() const { return t("Actual behavior", "Comportement observé"); }
    QString submit() const { return t("Submit bug report", "Envoyer le rapport de bug"); }
    QString missing() const
    {
        return t("Please provide summary, steps to reproduce, and actual result.",
                 "Veuillez fournir le résumé, les étapes de reproduction et le résultat observé.");
    }
    QString sent() const { return t("Bug report submitted.", "Rapport de bug envoyé."); }
    QString refused() const { return t("Unable to submit bug report", "Impossible d'envoyer le rapport de bug"); }
    QString notSent() const
    {
        return t("Unable to submit bug report. Please try again.",
                 "Impossible d'envoyer le rapport de bug. Réessayez.");
    }
};

} // namespace

BugReportScreen::BugReportScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("bugReportScreen"));
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("bugReportForm"));
    column.layout->setContentsMargins(0, 16, 0, 24);
    auto *inner = new QWidget;
    auto *form = new QVBoxLayout(inner);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    // Left empty here; retranslate() fills it at the end of the constructor.
    m_severityBox = new QComboBox;
    m_severityBox->setObjectName(QStringLiteral("severity"));
    m_severityBox->setMinimumHeight(44);
    form->addWidget(m_severityBox);
    // Builds one field, adds it to the form and makes its edits clear the error. The inner handler
    // captures just `this`, because it outlives the constructor's locals that the outer lambda
    // refers to.
    auto field = [&](int lines, const QString &name) {
        KivoTextField::Options options;
        options.maxLines = lines;
        auto *f = new KivoTextField(options);
        f->setObjectName(name);
        f->setOnChanged([this](const QString &) { setError(QString()); });
        form->addWidget(f);
        return f;
    };
    m_summary = field(1, QStringLiteral("bugSummary"));
    m_steps = field(4, QStringLiteral("bugSteps"));
    m_expected = field(3, QStringLiteral("bugExpected"));
    m_actual = field(4, QStringLiteral("bugActual"));
    auto *card = new KivoCard(inner);
    card->setPadding(QMargins(16, 16, 16, 16));
    column.layout->addWidget(card);
    m_error = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::failure)), std::nullopt,
                        QStringLiteral("bugError"));
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    column.layout->addSpacing(8);
    column.layout->addWidget(m_error);
    column.layout->addSpacing(12);
    // No busy check is needed here, since submit() tests m_submitting itself.
    m_submit = new KivoButton(QString(), [this] { Guarded::startDetached(submit()); });
    m_submit->setObjectName(QStringLiteral("bugSubmit"));
    column.layout->addWidget(m_submit);
    column.layout->addStretch(1);
    setBody(column.root);
    // activated fires when the user picks an entry, not when code changes the box. Rebuilding the
    // list in retranslate() therefore cannot overwrite m_severity.
    connect(m_severityBox, &QComboBox::activated, this, [this](int index) {
        setSeverity(m_severityBox->itemData(index).toString());
        setError(QString());
    });
    retranslate();
}

// Puts each part under its heading in the chosen language; an empty expected behaviour becomes
// "N/A" or "N/D". The severity is inserted as given, and submit() passes the key, so a French
// report starts with "Sévérité: major". The summary is not part of the text: it goes to the ticket
// separately.
QString BugReportScreen::reportText(bool french, const QString &severity, const QString &steps, const QString &expected,
                                    const QString &actual)
{
    const AppLocalizations &l = french ? AppLocalizations::french() : AppLocalizations::english();
    const Texts s(l);
    return s.severity() + QStringLiteral(": ") + severity + QStringLiteral("\n\n") + s.steps() + QStringLiteral(":\n") +
           steps + QStringLiteral("\n\n") + s.expected() + QStringLiteral(":\n") +
           (expected.isEmpty() ? s.notGiven() : expected) + QStringLiteral("\n\n") + s.actual() +
           QStringLiteral(":\n") + actual + QStringLiteral("\n");
}

void BugReportScreen::retranslate()
{
    const Texts s(l10nOf(this));
    setTitle(s.title());
    // The entries carry fixed keys as data next to their translated names. After the rebuild the
    // selection is found again through m_severity; a key not in the list gives -1, which leaves
    // nothing selected.
    m_severityBox->clear();
    m_severityBox->addItem(s.minor(), QStringLiteral("minor"));
    m_severityBox->addItem(s.major(), QStringLiteral("major"));
    m_severityBox->addItem(s.critical(), QStringLiteral("critical"));
    m_severityBox->setCurrentIndex(m_severityBox->findData(m_severity));
    m_severityBox->setToolTip(s.severity());
    m_summary->setLabel(s.summary());
    m_steps->setLabel(s.steps());
    m_expected->setLabel(s.expectedField());
    m_actual->setLabel(s.actual());
    m_submit->setLabel(s.submit());
}

// Selects by key, not by the translated name. An unknown key is ignored and the earlier choice
// stays.
void BugReportScreen::setSeverity(const QString &key)
{
    const int index = m_severityBox->findData(key);
    if (index < 0)
        return;
    m_severity = key;
    m_severityBox->setCurrentIndex(index);
    setError(QString());
}

// Depends on the label being visible on screen, so it is empty while the page itself is not shown.
QString BugReportScreen::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void BugReportScreen::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// Can be called directly as well as from the button: a call made while a report is being sent
// returns at once.
QCoro::Task<> BugReportScreen::submit()
{
    if (m_submitting)
        co_return;
    const Texts s(l10nOf(this));
    const QString summary = m_summary->text().trimmed();
    const QString steps = m_steps->text().trimmed();
    const QString expected = m_expected->text().trimmed();
    const QString actual = m_actual->text().trimmed();
    // Tested after trimming, so a field with nothing but spaces counts as missing. The expected
    // behaviour is not tested, as reportText() has a filler for it.
    if (summary.isEmpty() || steps.isEmpty() || actual.isEmpty()) {
        setError(s.missing());
        co_return;
    }
    const QString message = reportText(s.isFrench(), m_severity, steps, expected, actual);
    // Lets the code after the await find out whether the page was closed in the meantime.
    QPointer<BugReportScreen> self = this;
    m_submitting = true;
    m_submit->setLoading(true);
    setError(QString());
    QString error;
    try {
        // The client is fetched anew for each report, and this local pointer keeps its share of it
        // until the request has ended. With no factory or no client, the throw below leads to the
        // same "not sent" message as other unexpected failures.
        std::shared_ptr<SupportApi> api = m_deps.api ? m_deps.api() : nullptr;
        if (!api)
            throw std::runtime_error("no support client");
        auto request = api->createTicket(QStringLiteral("bug"), summary, message);
        co_await std::move(request);
    } catch (const ApiRequestError &e) {
        // Counts as a refusal only if a response arrived whose "error" entry is a JSON object. A
        // body such as {"error": "text"}, or no response at all, gets the message that asks to try
        // again.
        const bool serverError = e.kind() == ApiErrorKind::badResponse && e.response() &&
                                 e.response()->data.toObject().value(QStringLiteral("error")).isObject();
        error = serverError ? s.refused() : s.notSent();
    } catch (...) {
        error = s.notSent();
    }
    // Up to here just locals were touched since the await; the members below need a living page.
    if (!self)
        co_return;
    // Reset before the error is looked at, so the form can be sent again after a failure.
    m_submitting = false;
    m_submit->setLoading(false);
    if (!error.isEmpty()) {
        setError(error);
        co_return;
    }
    kivoShowSnackBar(this, s.sent(), KivoSnack::success);
    // The fields are not cleared, so without a navigator the page stays open with its text.
    if (m_deps.navigator)
        m_deps.navigator->back(this, true);
}
