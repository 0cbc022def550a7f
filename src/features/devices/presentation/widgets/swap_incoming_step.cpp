/*
 * Shows the form for the device taken in during a swap and passes what the user does on to its
 * owner. Edits and button presses leave as signals, which carry no values; the owner reads the
 * fields through the getters. Results come back through update(), which sets notices, verdict and
 * offer from one State. Fixed texts come from retranslate(), which has to run once after
 * construction because the captions start out blank.
 */
#include "features/devices/presentation/widgets/swap_incoming_step.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/utils/imei.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_text_field.h"
#include "features/devices/presentation/swap_strings.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace DeviceIntakeUi;

// Widgets appear from top to bottom in the order they are added to the column, so moving a block
// here moves it on screen.
SwapIncomingStep::SwapIncomingStep(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("swapIncoming"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_intro = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)),
                        QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("swapIntro"));
    m_intro->setWordWrap(true);
    col->addWidget(m_intro);
    m_imeiCaption = caption(QString());
    col->addWidget(m_imeiCaption);
    auto *imeiRow = new QHBoxLayout;
    m_imei = digitsField(QStringLiteral("swapImei"), Imei::kLength);
    // The new text is dropped on purpose: a listener calls imei() for the current value.
    m_imei->setOnChanged([this](const QString &) { emit imeiEdited(); });
    imeiRow->addWidget(m_imei, 1);
    m_scan = iconAction(QStringLiteral("qr_code"), QStringLiteral("swapScan"));
    connect(m_scan, &QToolButton::clicked, this, [this] { emit scanAsked(); });
    imeiRow->addWidget(m_scan);
    m_lookup = iconAction(QStringLiteral("search"), QStringLiteral("swapLookup"));
    connect(m_lookup, &QToolButton::clicked, this, [this] { emit lookupAsked(); });
    imeiRow->addWidget(m_lookup);
    col->addLayout(imeiRow);
    m_imeiProblem = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::failure)),
                              QColor::fromRgba(KivoColors::failure), QStringLiteral("swapImeiProblem"));
    m_imeiProblem->setWordWrap(true);
    col->addWidget(m_imeiProblem);
    m_notVerified = new NoticeBox(QColor::fromRgba(KivoColors::warning), QStringLiteral("warning_amber"));
    m_notVerified->setObjectName(QStringLiteral("swapNotVerified"));
    // This notice has a single text, set in retranslate(), so its line label is hidden. The
    // verdict box below keeps its own.
    m_notVerified->lineLabel()->hide();
    col->addWidget(m_notVerified);
    // Made without a parent; adding it to the column makes this step its parent and owner.
    m_copyLink = new QToolButton;
    m_copyLink->setObjectName(QStringLiteral("swapCopyImei"));
    m_copyLink->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_copyLink, AppStyle::Look::cautionLink);
    connect(m_copyLink, &QToolButton::clicked, this, [this] { emit copyAsked(); });
    col->addWidget(m_copyLink, 0, Qt::AlignLeft);
    m_verdict = new NoticeBox(QColor::fromRgba(KivoColors::information), QStringLiteral("help_outline"));
    m_verdict->setObjectName(QStringLiteral("swapVerdict"));
    col->addWidget(m_verdict);
    m_modelCaption = caption(QString());
    col->addWidget(m_modelCaption);
    m_model = new KivoTextField({.capitalization = KivoTextCapitalization::words});
    m_model->setObjectName(QStringLiteral("swapModel"));
    col->addWidget(m_model);
    m_resaleCaption = caption(QString());
    col->addWidget(m_resaleCaption);
    m_resale = digitsField(QStringLiteral("swapResale"));
    m_resale->setOnChanged([this](const QString &) { emit resaleEdited(); });
    col->addWidget(m_resale);
    m_conditionCaption = caption(QString());
    col->addWidget(m_conditionCaption);
    // An empty layout that holds the place between the caption and the offer until
    // addConditionInputs() puts the category's inputs in it.
    m_conditionBox = new QVBoxLayout;
    m_conditionBox->setSpacing(10);
    col->addLayout(m_conditionBox);
    m_offer = new OfferCard(QStringLiteral("swapOffer"));
    col->addWidget(m_offer);
    // Takes up spare height, so the form stays together at the top.
    col->addStretch(1);
}

// The text as it stands in the field, for use while typing; incomingImei() gives the trimmed form,
// which may be absent.
QString SwapIncomingStep::imei() const
{
    return m_imei->text();
}

void SwapIncomingStep::setImei(const QString &imei)
{
    m_imei->setText(imei);
}

std::optional<QString> SwapIncomingStep::incomingImei() const
{
    return trimmedText(m_imei);
}

std::optional<QString> SwapIncomingStep::model() const
{
    return trimmedText(m_model);
}

// Fills the model only while the field is blank, so a name the user typed is kept. A field holding
// just spaces counts as blank and is overwritten.
void SwapIncomingStep::offerModel(const QString &model)
{
    if (m_model->text().trimmed().isEmpty())
        m_model->setText(model);
}

QString SwapIncomingStep::resaleText() const
{
    return m_resale->text();
}

void SwapIncomingStep::addConditionInputs(const CategoryTemplate &category, CategoryIntakeController *intake)
{
    // The namespace has to be spelled out: inside this class the plain name finds the member
    // function and hides the helper.
    DeviceIntakeUi::addConditionInputs(m_conditionBox, category, intake, this);
}

// Each part is set both ways on every call, so a State replaces the previous one and nothing has
// to be reset first. The IMEI, model and resale fields are left alone, which keeps what the user
// is typing.
void SwapIncomingStep::update(const State &state, const DeviceIntakeStrings &s)
{
    const QString &problem = state.imeiProblem;
    m_imeiProblem->setText(problem);
    // A hidden label takes no room in the column, so without a problem there is no gap under the
    // IMEI.
    m_imeiProblem->setVisible(!problem.isEmpty());
    const bool goodImei = state.goodImei;
    m_notVerified->setVisible(goodImei);
    m_copyLink->setVisible(goodImei);
    // Disabled while a lookup runs, so the button cannot ask for a second one meanwhile.
    m_lookup->setEnabled(!state.lookupRunning);
    m_verdict->setVisible(state.verdictShown);
    if (state.verdictShown) {
        // One box serves three outcomes, so colour, icon and texts are set each time. A passport
        // with the status blocked is shown in the failure colour, a passport with any other status
        // in the success colour, and no passport at all in the neutral information colour. A
        // passport without a model leaves the second text empty.
        if (state.passport) {
            const bool blocked = state.passport->status == PassportStatus::blocked;
            m_verdict->setColor(blocked ? QColor::fromRgba(KivoColors::failure) : QColor::fromRgba(KivoColors::success),
                                blocked ? QStringLiteral("cancel") : QStringLiteral("verified_user"));
            m_verdict->setTexts(s.knownToNetwork(), state.passport->model.value_or(QString()));
        } else {
            m_verdict->setColor(QColor::fromRgba(KivoColors::information), QStringLiteral("help_outline"));
            m_verdict->setTexts(s.notOnNetwork(), s.joinsNetwork());
        }
    }
    m_conditionCaption->setVisible(state.conditionShown);
    const std::optional<Valuation> &v = state.valuation;
    m_offer->setVisible(v.has_value());
    // The valuation may be read only when it is present; otherwise the card is hidden and keeps
    // its old content.
    if (v)
        m_offer->show(*v, s.youOffer(), QColor::fromRgba(KivoColors::accent));
}

// Covers the fixed texts only. The verdict and the offer get theirs in update(), so after a change
// of language that has to be called as well.
void SwapIncomingStep::retranslate(const DeviceIntakeStrings &s)
{
    m_intro->setText(s.swapIntro());
    m_imeiCaption->setText(s.imeiCaption().toUpper());
    m_imei->setHint(s.imeiHint());
    m_notVerified->setTexts(s.notVerified());
    m_copyLink->setText(s.checkOn8044());
    m_modelCaption->setText(s.modelCaption().toUpper());
    m_model->setHint(s.modelHint());
    m_resaleCaption->setText(s.swapResaleCaption().toUpper());
    // The hint is the currency symbol, which comes from the currency helper and not from the
    // strings passed in.
    m_resale->setHint(kivoCurrencySymbol());
    m_conditionCaption->setText(s.conditionCaption().toUpper());
    m_scan->setToolTip(s.scanTitle());
    m_lookup->setToolTip(s.lookup());
}
