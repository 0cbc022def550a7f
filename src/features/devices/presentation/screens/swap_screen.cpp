/*
 * Leads a trade of a customer's phone for one from stock through three steps: the phone coming in,
 * the unit going out, and the settlement. The step widgets report edits and choices by signals;
 * the screen stores them, and refresh pushes the resulting state back into the widgets. Valuation
 * and quote are computed afresh from that state whenever they are asked for, so they cannot lag
 * behind an edit. The last step commits the swap through the unit repository, shares an
 * attestation as a PDF and leaves. Coroutines and callbacks that can outlast the screen share the
 * m_alive flag, which the destructor clears.
 */
#include "features/devices/presentation/screens/swap_screen.h"

#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/utils/imei.h"
#include "core/utils/money_input.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/devices/data/attestation_service.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/domain/swap/swap_attestation.h"
#include "features/devices/presentation/swap_strings.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"
#include "features/devices/presentation/widgets/swap_incoming_step.h"
#include "features/devices/presentation/widgets/swap_outgoing_step.h"
#include "features/devices/presentation/widgets/swap_settle_step.h"
#include "features/pos/services/pdf_share.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace DeviceIntakeUi;

namespace {

// The three segments over the steps; the current one and those before it in the accent.
class StepBar : public QWidget {
public:
    explicit StepBar(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("swapSteps"));
        setFixedHeight(44);
    }
    // Step and labels are set together, so a language change and a move to another step use the
    // same call and cause one repaint.
    void set(int step, QStringList labels)
    {
        m_step = step;
        m_labels = std::move(labels);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = 3;
        const qreal gap = 8;
        // The gaps are taken off before dividing: a bar 640 wide leaves 624, so each segment is
        // 208 wide and they start at 0, 216 and 432.
        const qreal w = (width() - gap * (n - 1)) / n;
        for (int i = 0; i < n; ++i) {
            const qreal x = i * (w + gap);
            p.setPen(Qt::NoPen);
            // Finished steps keep the accent on their segment, but only the current one has its
            // label bold and in the accent.
            p.setBrush(i <= m_step ? QColor::fromRgba(KivoColors::accent) : QColor(0xE5, 0xE7, 0xEB));
            p.drawRoundedRect(QRectF(x, 4, w, 4), 2, 2);
            QFont f = AppTextStyles::caption().font();
            f.setBold(i == m_step);
            p.setFont(f);
            p.setPen(i == m_step ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::secondaryText));
            // value gives an empty string for a missing index, so a paint before the first call to
            // set draws the segments without labels.
            p.drawText(QRectF(x, 12, w, 28), Qt::AlignLeft | Qt::AlignVCenter, m_labels.value(i));
        }
    }

private:
    int m_step = 0;
    QStringList m_labels;
};

// The swap's column: its width on a wide window, and how far its content stands in from its
// sides.
constexpr int kSwapColumnWidth = 640;
constexpr int kSwapSide = 20;

// Wraps a step so that it scrolls vertically only; its width follows the window. The scroll area
// takes over the holder and with it the content, and the caller places the returned widget in a
// parent.
QWidget *scrollColumn(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    auto *holder = new QWidget;
    AppStyle::mark(holder, AppStyle::Look::transparent);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 12, 0, 20);
    h->addWidget(content, 1);
    scroll->setWidget(holder);
    return scroll;
}

} // namespace

// The widgets come first, because retranslate and refresh write to them. Loading starts last, so
// the screen already has a complete, if empty, state when load fills it.
SwapScreen::SwapScreen(Dependencies deps, std::optional<QString> preselectedUnitId, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("swapScreen"));
    setBackAction([this] { leaveWith(false); });
    buildBody();
    retranslate();
    refresh();
    Guarded::startDetached(load(std::move(preselectedUnitId)));
}

SwapScreen::~SwapScreen()
{
    *m_alive = false;
}

QCoro::Task<void> SwapScreen::load(std::optional<QString> preselectedUnitId)
{
    const auto alive = m_alive;
    const std::optional<StoreModel> store = m_deps.session->store();
    const QString storeId = store ? store->id : QString();
    // Without a store there is nothing to read from. The screen stays usable as a page, but with
    // no template there is no valuation, and the first step cannot be left.
    if (storeId.isEmpty()) {
        m_loading = false;
        refresh();
        co_return;
    }
    // A failed read leaves its part empty and is said once; the rest of the screen works.
    std::optional<CategoryTemplate> categoryTemplate;
    QList<ProductUnit> units;
    std::exception_ptr failure;
    // The two reads have separate try blocks, so a failure of the template does not prevent the
    // units from being read. If both fail, the second exception replaces the first and is the one
    // shown.
    try {
        if (m_deps.templates)
            categoryTemplate = m_deps.templates->byId(storeId, QString::fromLatin1(BuiltInCategoryIds::phones));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Swap] phones template not read:" << e.what();
        failure = std::current_exception();
    }
    try {
        if (m_deps.units)
            units = m_deps.units->availableForStore(storeId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Swap] units not read:" << e.what();
        failure = std::current_exception();
    }

    m_loading = false;
    m_storeId = storeId;
    m_storeName = store ? store->name : QString();
    m_template = categoryTemplate;
    // The controller exists only when the template was read. Its changes lead to refresh, since a
    // different condition gives a different valuation.
    if (m_template) {
        m_intake = new CategoryIntakeController(*m_template, {}, std::nullopt, this);
        connect(m_intake, &CategoryIntakeController::stateChanged, this, [this] { refresh(); });
    }
    m_units = units;
    // The preselected id is looked for among the units available now. If it is no longer there,
    // nothing is chosen and the user picks in the second step.
    if (preselectedUnitId)
        for (const ProductUnit &unit : m_units)
            if (unit.id == *preselectedUnitId)
                m_chosen = unit;
    buildConditionInputs();
    // Built after the preselection is settled, because the list is given the chosen unit to mark.
    buildUnitList();
    refresh();
    if (failure)
        kivoShowSnackBar(this, failureText(failure, l10nOf(this)), QColor::fromRgba(KivoColors::failure));
}

void SwapScreen::buildBody()
{
    // One column under the title, kept to its width on a wide window: the step bar, the step
    // (which scrolls) and the footer (which stays in view).
    auto *body = new QWidget;
    auto *root = new QVBoxLayout(body);
    root->setContentsMargins(kSwapSide, 0, kSwapSide, 0);
    root->setSpacing(0);
    auto *barHolder = new QWidget;
    auto *barRow = new QHBoxLayout(barHolder);
    barRow->setContentsMargins(0, 4, 0, 4);
    m_stepBar = new StepBar;
    barRow->addWidget(m_stepBar);
    root->addWidget(barHolder);
    m_steps = new QStackedWidget;
    m_incoming = new SwapIncomingStep;
    connect(m_incoming, &SwapIncomingStep::imeiEdited, this, [this] {
        // A new IMEI is another phone: what was looked up belongs to the previous one.
        m_verdictShown = false;
        m_passport.reset();
        refresh();
    });
    connect(m_incoming, &SwapIncomingStep::resaleEdited, this, [this] { refresh(); });
    connect(m_incoming, &SwapIncomingStep::scanAsked, this, [this] { scanImei(); });
    connect(m_incoming, &SwapIncomingStep::lookupAsked, this, [this] { checkDevice(); });
    connect(m_incoming, &SwapIncomingStep::copyAsked, this, [this] { copyImeiForManualCheck(); });
    m_steps->addWidget(scrollColumn(m_incoming));
    m_outgoing = new SwapOutgoingStep;
    // The unit is copied into m_chosen and the list is set again, so that the mark moves to the
    // new choice.
    connect(m_outgoing, &SwapOutgoingStep::unitChosen, this, [this](const ProductUnit &unit) {
        m_chosen = unit;
        buildUnitList();
        refresh();
    });
    connect(m_outgoing, &SwapOutgoingStep::addPhoneAsked, this, [this] {
        if (m_deps.navigator)
            m_deps.navigator->open(this, Place::addProduct);
    });
    m_steps->addWidget(scrollColumn(m_outgoing));
    m_settle = new SwapSettleStep;
    connect(m_settle, &SwapSettleStep::answerChosen, this,
            [this](std::optional<CheckAnswer> answer) { setAnswer(answer); });
    m_steps->addWidget(scrollColumn(m_settle));
    // The step takes the room the bar and the footer leave, whatever its own length (it
    // scrolls): the window's height is not the step's.
    m_steps->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    root->addWidget(m_steps, 1);

    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("swapFooter"));
    auto *fcol = new QVBoxLayout(footer);
    fcol->setContentsMargins(0, 8, 0, 16);
    // Why the main action waits, over it.
    m_waiting = makeWaitingLine(QStringLiteral("swapFooterHintRow"), QStringLiteral("swapFooterHint"), footer);
    fcol->addWidget(m_waiting.row);
    auto *buttons = new QHBoxLayout;
    // The stretch factors of 1 and 2 make the main button about twice as wide as this one. On the
    // first step this one is hidden and the main button takes the whole row.
    m_back = new KivoButton(QString(), [this] { goBack(); });
    m_back->setObjectName(QStringLiteral("swapBack"));
    m_back->setOutlined(true);
    buttons->addWidget(m_back, 1);
    // One button serves as "next" and as "commit". The step is read at the click, so the
    // connection never has to change.
    m_primary = new KivoButton(QString(), [this] {
        KivoHaptics::lightImpact();
        if (m_step == 2)
            Guarded::startDetached(commit());
        else
            goNext();
    });
    m_primary->setObjectName(QStringLiteral("swapPrimary"));
    buttons->addWidget(m_primary, 2);
    fcol->addLayout(buttons);
    root->addWidget(footer);
    // The side margins lie inside the limit, so it is 640 plus twice 20, or 680, which leaves the
    // content its 640.
    setBody(new AdaptiveWidth(body, kSwapColumnWidth + 2 * kSwapSide));
}

void SwapScreen::buildConditionInputs()
{
    if (m_template)
        m_incoming->addConditionInputs(*m_template, m_intake);
}

void SwapScreen::buildUnitList()
{
    m_outgoing->setUnits(m_units, m_chosen);
}

// Text that is empty or not an amount counts as 0, which valuation treats as no price given.
qint64 SwapScreen::resalePrice() const
{
    return parseMoneyInput(m_incoming->resaleText()).value_or(0);
}

// Needs the phones template and a resale price of at least 1. An empty result is what keeps the
// first step closed.
std::optional<Valuation> SwapScreen::valuation() const
{
    if (!m_template || resalePrice() < 1)
        return std::nullopt;
    const QVariantMap attributes = m_intake ? m_intake->values() : QVariantMap();
    return ValuationEngine().valueTradeIn(attributes, resalePrice(), *m_template);
}

// Combines the incoming phone's valuation with the chosen unit, so it is empty until both exist. A
// quote can exist and still not be allowed to go ahead: the caller must ask canCommit. An empty
// m_passport is passed on as it is, and the engine then gets no history for the phone.
std::optional<SwapQuote> SwapScreen::quote() const
{
    const std::optional<Valuation> v = valuation();
    if (!v || !m_chosen)
        return std::nullopt;
    return SwapEngine().quote(m_incoming->imei().trimmed(), m_passport, *v, m_template && m_template->swapEligible,
                              *m_chosen);
}

// No answer means no note, which differs from an answer that no problem was reported. The same
// text goes into the committed swap and into the attestation.
std::optional<QString> SwapScreen::imeiCheckNote() const
{
    if (!m_answer)
        return std::nullopt;
    return *m_answer == CheckAnswer::yes ? QStringLiteral("Checked by the shop on *8044#: no problem reported.")
                                         : QStringLiteral("Checked by the shop on *8044#: a problem was reported.");
}

// Sets one condition per step: a valuation, a chosen unit, then a quote that may be committed. The
// button, goNext and waitingFor all rely on it, so a new condition belongs here.
bool SwapScreen::primaryAllowed() const
{
    switch (m_step) {
    case 0:
        return valuation().has_value();
    case 1:
        return m_chosen.has_value();
    default: {
        const auto q = quote();
        return q && q->canCommit();
    }
    }
}

// Gives the reason for a disabled main button, and an empty text when the step can be left. The
// first two steps have one hint each; the last lists the quote's own reasons.
QString SwapScreen::waitingFor() const
{
    if (primaryAllowed())
        return {};
    const DeviceIntakeStrings s(l10nOf(this));
    switch (m_step) {
    case 0:
        return s.hintStepIn();
    case 1:
        return s.hintStepOut();
    default: {
        // The settlement waits on a quote that may not go ahead: its reasons, as the step
        // lists them at its top.
        const std::optional<SwapQuote> q = quote();
        if (!q || q->blockReasons.isEmpty())
            return {};
        // The heading comes first and each reason gets its own line, so a quote with two block
        // reasons gives three lines.
        QStringList lines{s.cannotGoAhead()};
        for (SwapBlockReason reason : q->blockReasons)
            lines << s.blockReason(reason);
        return lines.join(QLatin1Char('\n'));
    }
    }
}

QString SwapScreen::imeiProblemText() const
{
    const QString text = m_incoming->imei().trimmed();
    // An untouched field is not an error, so it brings no message.
    if (text.isEmpty())
        return {};
    const DeviceIntakeStrings s(l10nOf(this));
    const ImeiResult result = Imei::check(text);
    if (!result.problem)
        return {};
    switch (*result.problem) {
    case ImeiProblem::NotNumeric:
        return s.imeiDigitsOnly();
    case ImeiProblem::WrongLength:
        return s.imeiFifteen();
    case ImeiProblem::BadCheckDigit:
        return s.imeiCheckDigit();
    // Cannot be reached with text in the field as tested above, but the switch names it so that
    // each listed problem has a case.
    case ImeiProblem::Empty:
        break;
    }
    return {};
}

// The one place where state reaches the widgets. It is called after each change to the step, the
// inputs, the lookup or the commit, and it sets everything from the current members, so calling it
// once too often does no harm.
void SwapScreen::refresh()
{
    const DeviceIntakeStrings s(l10nOf(this));
    // The cast relies on buildBody, which puts a StepBar and nothing else in m_stepBar.
    static_cast<StepBar *>(m_stepBar)->set(m_step, {s.stepIn(), s.stepOut(), s.stepSettle()});
    if (m_steps->currentIndex() != m_step)
        m_steps->setCurrentIndex(m_step);

    SwapIncomingStep::State incoming;
    incoming.imeiProblem = imeiProblemText();
    incoming.goodImei = Imei::check(m_incoming->imei()).isValid();
    incoming.lookupRunning = m_lookupRunning;
    incoming.verdictShown = m_verdictShown;
    incoming.passport = m_passport;
    // The condition part depends on the controller, so it stays off until the template has been
    // loaded.
    incoming.conditionShown = m_intake != nullptr;
    incoming.valuation = valuation();
    m_incoming->update(incoming, s);

    refreshSettle();

    // A step that cannot be left says why, over the button and in its tool tip.
    const QString why = waitingFor();
    m_waiting.say(why);
    m_back->setVisible(m_step > 0);
    m_primary->setLabel(m_step == 2 ? s.commitSwap() : s.next());
    // The button is also off while a commit runs, even though the quote still allows it, so a
    // second click cannot start another.
    m_primary->setEnabled(primaryAllowed() && !m_committing);
    m_primary->setToolTip(why);
    m_primary->setLoading(m_committing);
}

void SwapScreen::refreshSettle()
{
    m_settle->update(quote(), m_answer, m_step, DeviceIntakeStrings(l10nOf(this)));
}

void SwapScreen::retranslate()
{
    const DeviceIntakeStrings s(l10nOf(this));
    setTitle(s.swapTitle());
    m_incoming->retranslate(s);
    m_settle->retranslate(s);
    m_back->setLabel(s.back());
    // Labels that depend on the step or on a quote are written by refresh, so it has to follow a
    // language change.
    if (m_steps)
        refresh();
}

void SwapScreen::goNext()
{
    // The condition is tested again here rather than trusted to the button's state. The upper
    // bound keeps m_step within 0 to 2, which the step bar and the stacked widget count on.
    if (!primaryAllowed() || m_step >= 2)
        return;
    ++m_step;
    refresh();
}

void SwapScreen::goBack()
{
    if (m_step <= 0)
        return;
    --m_step;
    refresh();
}

// Looks the incoming IMEI up in the passports and shows a verdict. A failed read reports itself
// and returns early, leaving the earlier passport and verdict as they were.
void SwapScreen::checkDevice()
{
    const QString imei = m_incoming->imei().trimmed();
    if (imei.isEmpty() || !m_deps.passports)
        return;
    // Focus is taken from the field before the lookup, so typing does not go on while a result is
    // on its way.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    m_lookupRunning = true;
    refresh();
    std::optional<DevicePassport> found;
    try {
        found = m_deps.passports->byImei(imei);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Swap] lookup failed:" << e.what();
        m_lookupRunning = false;
        refresh();
        kivoShowSnackBar(this, failureText(std::current_exception(), l10nOf(this)),
                         QColor::fromRgba(KivoColors::failure));
        return;
    }
    // A lookup that finds nothing is a result too: m_passport is empty but m_verdictShown becomes
    // true, which tells the step that the check was made.
    m_passport = found;
    // Only a model with visible characters is offered, so a blank one in the passport never
    // reaches the field.
    if (found && found->model && !found->model->trimmed().isEmpty())
        m_incoming->offerModel(found->model->trimmed());
    m_verdictShown = true;
    m_lookupRunning = false;
    refresh();
    KivoHaptics::lightImpact();
}

void SwapScreen::scanImei()
{
    if (!m_deps.navigator)
        return;
    const auto alive = m_alive;
    m_deps.navigator->open(this, Place::scanImei, [this, alive](const QVariant &result) {
        // The flag is tested first, because the callback may arrive after the screen has gone. The
        // type test sorts out a scan closed without an answer, which comes back as an invalid
        // QVariant.
        if (!*alive || result.metaType() != QMetaType::fromType<QString>())
            return;
        m_incoming->setImei(result.toString());
        // The verdict of the previous phone is taken down before the new IMEI is looked up, so it
        // cannot remain beside the new number if that lookup fails.
        m_verdictShown = false;
        checkDevice();
    });
}

void SwapScreen::copyImeiForManualCheck()
{
    // The normalised form is copied, so the number can be pasted into another check without the
    // spacing it was typed with.
    const QString digits = Imei::normalise(m_incoming->imei());
    if (digits.isEmpty())
        return;
    QApplication::clipboard()->setText(digits);
    kivoShowSnackBar(this, DeviceIntakeStrings(l10nOf(this)).imeiCopied());
}

void SwapScreen::setAnswer(std::optional<CheckAnswer> answer)
{
    m_answer = answer;
    refresh();
}

// Works in a fixed order: check the quote, find the outgoing unit again, write the swap, then
// share the attestation and leave. Up to the write, a failure ends the run with a message and the
// screen stays open with its inputs. After the write the swap stands, whatever becomes of the PDF.
QCoro::Task<void> SwapScreen::commit()
{
    const auto alive = m_alive;
    const std::optional<SwapQuote> q = quote();
    // m_committing is tested here as well as on the button, so a second call that gets through
    // ends without writing.
    if (!q || !m_chosen || !q->canCommit() || !m_deps.units || m_committing)
        co_return;
    m_committing = true;
    refresh();
    const DeviceIntakeStrings s(l10nOf(this));
    try {
        // An upload since the list was read may have moved the unit to the id the server gave
        // it: the same handset is found again by its IMEI.
        if (!m_deps.units->byId(m_chosen->id) && m_chosen->imei && !m_chosen->imei->isEmpty()) {
            // Matching by IMEI replaces the whole unit, not just its id, so the arguments below
            // are taken from the current record. If none matches, the earlier choice is kept and
            // the repository decides.
            for (const ProductUnit &unit : m_deps.units->availableForStore(m_storeId))
                if (unit.imei == m_chosen->imei)
                    m_chosen = unit;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Swap] commit failed:" << e.what();
        m_committing = false;
        refresh();
        kivoShowSnackBar(this, s.commitFailed(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }

    ProductUnitRepository::SwapCommit args;
    // The settlement step has a single name field, and it serves both as the name on the identity
    // card and as the customer's name.
    args.customerCni = m_settle->customerCni();
    args.customerCniName = m_settle->customerName();
    args.customerName = m_settle->customerName();
    args.customerPhone = m_settle->customerPhone();
    args.imeiCheckNote = imeiCheckNote();
    // The raw intake values pass through the repository's own conversion, so the incoming phone is
    // stored with the attributes used for a second-hand device.
    args.incomingAttributes =
        ProductUnitRepository::usedDeviceAttributes(m_intake ? m_intake->values() : QVariantMap());
    args.incomingImei = m_incoming->imei().trimmed();
    args.incomingModel = m_incoming->model();
    // The outgoing unit's product is handed over as the reference for the incoming phone.
    args.referenceProductId = m_chosen->productId;
    args.resalePrice = resalePrice();
    args.note = m_settle->note();
    args.outgoingUnitId = m_chosen->id;
    args.quote = *q;
    args.storeId = m_storeId;
    args.storeName = m_storeName;

    std::optional<SwapResult> result;
    try {
        result = m_deps.units->commitSwap(args);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Swap] commit failed:" << e.what();
        m_committing = false;
        refresh();
        kivoShowSnackBar(this, s.commitFailed(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    m_committing = false;
    refresh();
    // An empty result is a refusal and not an error, so it gets the "cannot go ahead" message,
    // while an exception gets the failure message.
    if (!result) {
        kivoShowSnackBar(this, s.cannotGoAhead(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    KivoHaptics::heavyImpact();
    auto share = shareAttestation(*result, *m_chosen);
    co_await std::move(share);
    // The share may wait on the user for a long time, and the screen may be closed meanwhile.
    // Nothing of this object may be touched after the wait until the flag has been tested.
    if (!*alive)
        co_return;
    kivoShowSnackBar(this, s.swapRecorded(), QColor::fromRgba(KivoColors::success));
    leaveWith(true);
}

// Takes both arguments by value, so the coroutine owns them while it is suspended. Exceptions are
// caught here and do not reach commit, which then still reports the swap as recorded.
QCoro::Task<void> SwapScreen::shareAttestation(SwapResult result, ProductUnit chosen)
{
    const auto alive = m_alive;
    const AppLocalizations &l10n = l10nOf(this);
    try {
        const std::optional<StoreModel> store = m_deps.session->store();
        SwapRecord record;
        record.id = result.swapId;
        // The amounts come from the committed result and the unit given out, not from a fresh
        // quote, so the document agrees with what was written.
        record.incomingValue = result.incomingUnit.costPrice;
        record.outgoingPrice = chosen.sellingPrice;
        record.cashDifference = result.cashDifference;
        record.createdAt = QDateTime::currentDateTime();
        record.incomingImei = m_incoming->incomingImei();
        // A unit without an IMEI, or with a blank one, gives an empty optional, so the record
        // never carries an empty string as if it were a number.
        record.outgoingImei = chosen.imei && !chosen.imei->trimmed().isEmpty()
                                  ? std::optional<QString>(chosen.imei->trimmed())
                                  : std::nullopt;
        record.customerName = m_settle->customerName();
        record.customerPhone = m_settle->customerPhone();
        record.customerCni = m_settle->customerCni();
        record.imeiCheckNote = imeiCheckNote();
        record.note = m_settle->note();
        const Attestation attestation =
            attestationForSwap(record, currencyOf(), l10n, store, m_storeName, chosen.variantLabel);
        const QString language = l10n.localeName();
        const QByteArray pdf = AttestationService().generate(attestation, language);
        if (!*alive)
            co_return;
        auto present = shareOrPrintPdf(this, pdf, attestationFileName(result.swapId),
                                       AttestationService::title(QStringLiteral("en")), m_deps.documentOutput);
        co_await std::move(present);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Swap] attestation failed:" << e.what();
        // The message needs a living screen; without one the failure is only logged.
        if (*alive)
            kivoShowSnackBar(this, DeviceIntakeStrings(l10n).attestationFailed(),
                             QColor::fromRgba(KivoColors::failure));
    }
}

// Tells listeners first and navigates afterwards. A committed swap hands back true and a cancelled
// one an invalid QVariant, so the previous screen can tell them apart. With no screen to return
// to, a committed swap opens the inventory and a cancelled one stays where it is.
void SwapScreen::leaveWith(bool committed)
{
    emit finished(committed);
    if (!m_deps.navigator)
        return;
    if (m_deps.navigator->canGoBack(this))
        m_deps.navigator->back(this, committed ? QVariant(true) : QVariant());
    else if (committed)
        m_deps.navigator->goTo(this, Place::inventory);
}
