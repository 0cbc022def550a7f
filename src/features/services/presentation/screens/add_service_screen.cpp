/*
 * Builds the form that adds a service or edits the one it was given, and writes it through the
 * service repository. The constructor lays out the widgets without texts, then fills in words and
 * styles, which are applied again when the currency or the theme changes. save() checks the name,
 * turns the fields into a map with formData() and calls create or update, depending on whether
 * m_service is set. A failure leaves the form open with what was typed; a success goes through
 * finish(), which announces the result and leaves the page.
 */
#include "features/services/presentation/screens/add_service_screen.h"

#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/services_strings.h"
#include "features/services/presentation/services_widgets.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Surrounding blanks are ignored; an empty text, letters, decimals or a number too large for
// qint64 give no value. " 45 " gives 45, "12.5" gives nothing.
std::optional<qint64> wholeNumber(const QString &text)
{
    // toLongLong() returns 0 on failure, so this flag is what tells a typed "0" from unreadable
    // text.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Null and not an empty string, because the repository's update clears a stored description or
// category when the key holds null.
QVariant textOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QVariant() : QVariant(trimmed);
}

} // namespace

AddServiceScreen::AddServiceScreen(Dependencies deps, std::optional<StoreServiceModel> service, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_service(std::move(service))
{
    setObjectName(QStringLiteral("addServiceScreen"));
    // The widgets must exist before the next two calls, which use the label and field pointers
    // without checking them.
    buildUi();
    retranslate();
    restyle();
    WidgetChange::watch(this, WidgetChange::theme, [this] { restyle(); });
    // The price label carries the currency symbol, so a new currency means new texts.
    WidgetChange::watch(this, WidgetChange::currency, [this] { retranslate(); });
}

QVariantMap AddServiceScreen::formData(const QString &name, const QString &price, const QString &description,
                                       const QString &duration, const QString &category)
{
    const std::optional<qint64> minutes = wholeNumber(duration);
    // Each of the five keys is present even when its field is blank, so an edit can clear a stored
    // value. "isActive" is left out, which keeps the stored flag on an update. " Wash ", "1500",
    // "", "45" and "" give name "Wash", price 1500, duration 45 and null for description and
    // category.
    return QVariantMap{
        {QStringLiteral("name"), name.trimmed()},
        {QStringLiteral("price"), wholeNumber(price).value_or(0)},
        {QStringLiteral("description"), textOrNull(description)},
        {QStringLiteral("durationMinutes"), minutes ? QVariant(*minutes) : QVariant()},
        {QStringLiteral("category"), textOrNull(category)},
    };
}

void AddServiceScreen::buildUi()
{
    setBackAction([this] { finish(false); });

    // The form keeps to its column, centred on a wide window, with the title over it.
    const Column form = makeColumn(kFormWidth, QStringLiteral("serviceFormScroll"));
    m_content = form.content;
    m_content->setObjectName(QStringLiteral("serviceFormContent"));
    QVBoxLayout *column = form.layout;

    // Makes an empty caption above a field; retranslate() gives it its text. The name is only the
    // object name.
    auto label = [this, column](const char *name) {
        auto *l = new QLabel(m_content);
        l->setObjectName(QLatin1String(name));
        column->addWidget(l);
        column->addSpacing(6);
        return l;
    };
    auto field = [this, column](const char *name, KivoTextFieldOptions options) {
        auto *f = new KivoTextField(options, m_content);
        f->setObjectName(QLatin1String(name));
        column->addWidget(f);
        return f;
    };
    // A blank model stands in when adding, so the fields below can be filled in the same way in
    // both cases.
    const StoreServiceModel given = m_service.value_or(StoreServiceModel{});

    m_nameLabel = label("nameLabel");
    m_name = field("serviceName", {.capitalization = KivoTextCapitalization::sentences, .autofocus = true});
    m_name->setText(given.name);
    column->addSpacing(18);

    m_priceLabel = label("priceLabel");
    m_price = field("servicePrice", {.hint = QStringLiteral("0"),
                                     .keyboardType = KivoKeyboardType::number,
                                     .style = AppTextStyles::currency(16).withLetterSpacing(0)});
    // Tests m_service and not the blank model: a new service starts with an empty field showing
    // the hint, while an existing price of 0 is shown as "0".
    m_price->setText(m_service ? QString::number(given.price) : QString());
    column->addSpacing(6);
    m_priceHelp = new QLabel(m_content);
    m_priceHelp->setObjectName(QStringLiteral("priceHelp"));
    column->addWidget(m_priceHelp);
    column->addSpacing(18);

    m_descriptionLabel = label("descriptionLabel");
    m_description = field("serviceDescription", {.capitalization = KivoTextCapitalization::sentences, .maxLines = 3});
    m_description->setText(given.description.value_or(QString()));
    column->addSpacing(18);

    m_durationLabel = label("durationLabel");
    m_duration = field("serviceDuration", {.hint = QStringLiteral("0"), .keyboardType = KivoKeyboardType::number});
    m_duration->setText(given.durationMinutes ? QString::number(*given.durationMinutes) : QString());
    column->addSpacing(18);

    m_categoryLabel = label("categoryLabel");
    m_category = field("serviceCategory", {.capitalization = KivoTextCapitalization::sentences});
    m_category->setText(given.category.value_or(QString()));
    column->addSpacing(28);

    // The label stays empty until retranslate() sets it.
    m_save = new KivoButton(
        QString(), [this] { save(); }, m_content);
    m_save->setObjectName(QStringLiteral("saveService"));
    m_save->setColor(QColor::fromRgba(KivoColors::accent));
    column->addWidget(m_save);
    column->addStretch(1);

    setBody(form.root);
}

QString AddServiceScreen::currencySymbol() const
{
    return m_deps.session->currency().symbol;
}

// Touches captions, hints and the title but not the fields' contents, so it can run while the user
// is typing.
void AddServiceScreen::retranslate()
{
    const ServicesStrings s = ServicesStrings::of(this);
    setTitle(m_service ? s.editService() : s.addService());
    m_nameLabel->setText(s.serviceName());
    m_name->setHint(s.serviceName());
    m_priceLabel->setText(s.priceLabel(currencySymbol()));
    m_priceHelp->setText(s.priceHelp());
    m_descriptionLabel->setText(s.descriptionLabel());
    m_description->setHint(s.descriptionLabel());
    m_durationLabel->setText(s.durationLabel());
    m_categoryLabel->setText(s.categoryLabel());
    m_category->setHint(s.categoryLabel());
    m_save->setLabel(s.saveService());
}

// Colours are read at the time of the call, which is why a theme change has to run this again.
void AddServiceScreen::restyle()
{
    applyServicesTextStyle(titleLabel(), AppTextStyles::heading3());
    const QColor grey = QColor::fromRgba(KivoColors::secondaryText);
    for (QLabel *l : {m_nameLabel, m_priceLabel, m_descriptionLabel, m_durationLabel, m_categoryLabel})
        applyServicesTextStyle(l, AppTextStyles::label(grey));
    applyServicesTextStyle(m_priceHelp, AppTextStyles::caption(QColor::fromRgba(KivoColors::muted)));
}

void AddServiceScreen::save()
{
    // A second press during a save is ignored, so one form cannot create the service twice.
    if (m_saving)
        return;
    const ServicesStrings s = ServicesStrings::of(this);
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        kivoShowSnackBar(this, s.enterName(), QColor::fromRgba(KivoColors::failure));
        return;
    }
    // Without a current store there is nowhere to write: the form stays open and unchanged.
    const std::optional<StoreModel> store = m_deps.session->store();
    if (!store)
        return;
    const QVariantMap data =
        formData(name, m_price->text(), m_description->text(), m_duration->text(), m_category->text());
    m_saving = true;
    m_save->setLoading(true);
    // Both calls return their result directly, so the failure is gathered here and the button is
    // released once, whichever call was made.
    std::optional<Failure> failure;
    if (!m_service) {
        const auto created = m_deps.services->createService(store->id, data);
        if (!created)
            failure = created.error();
    } else {
        const auto updated = m_deps.services->updateService(store->id, m_service->id, data);
        if (!updated)
            failure = updated.error();
    }
    m_saving = false;
    m_save->setLoading(false);
    if (failure) {
        // The reason is a fixed key and not a text for the user, so it is swapped for the same
        // message as the check above.
        const QString text = failure->reason == QLatin1String(ServiceRepository::kNameRequired)
                                 ? s.enterName()
                                 : failureText(*failure, s);
        kivoShowSnackBar(this, text, QColor::fromRgba(KivoColors::failure));
        return;
    }
    kivoShowSnackBar(this, s.saved(), KivoSnack::success);
    finish(true);
}

// The signal goes out before the navigator is asked to leave. Without a navigator the signal is
// all that happens. A save passes true back to the opener; the back button passes a null value.
void AddServiceScreen::finish(bool saved)
{
    emit closed(saved);
    if (m_deps.navigator)
        m_deps.navigator->back(this, saved ? QVariant(true) : QVariant());
}
