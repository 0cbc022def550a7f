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
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/categories/data/category_template_repository.h"
#include "features/categories/domain/builtin_categories.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/devices/data/attestation_service.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/data/product_unit_repository.h"
#include "features/devices/domain/swap/swap_attestation.h"
#include "features/devices/presentation/swap_strings.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"
#include "features/pos/services/pdf_share.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace DeviceIntakeUi;

namespace {

QToolButton *chip(const QString &name)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(b, AppStyle::Look::toggleChip);
    return b;
}

// The three segments over the steps; the current one and those before it in the accent.
class StepBar : public QWidget {
public:
    explicit StepBar(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("swapSteps"));
        setFixedHeight(44);
    }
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
        const qreal w = (width() - gap * (n - 1)) / n;
        for (int i = 0; i < n; ++i) {
            const qreal x = i * (w + gap);
            p.setPen(Qt::NoPen);
            p.setBrush(i <= m_step ? QColor::fromRgba(KivoColors::accent) : QColor(0xE5, 0xE7, 0xEB));
            p.drawRoundedRect(QRectF(x, 4, w, 4), 2, 2);
            QFont f = AppTextStyles::caption().font();
            f.setBold(i == m_step);
            p.setFont(f);
            p.setPen(i == m_step ? QColor::fromRgba(KivoColors::accent) : QColor::fromRgba(KivoColors::secondaryText));
            p.drawText(QRectF(x, 12, w, 28), Qt::AlignLeft | Qt::AlignVCenter, m_labels.value(i));
        }
    }

private:
    int m_step = 0;
    QStringList m_labels;
};

// The card of one unit of the outgoing list: its title, its IMEI and its price; the chosen
// one tinted and framed in the accent.
class UnitCard : public QWidget {
public:
    UnitCard(const ProductUnit &unit, bool chosen) : m_chosen(chosen)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        QString title = unit.variantLabel.value_or(QString());
        if (title.isEmpty())
            title = unit.imei.value_or(QString());
        if (title.isEmpty())
            title = unit.id.left(8);
        auto *name = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("unitTitle"), this);
        name->setText(title);
        col->addWidget(name);
        if (unit.imei && !unit.imei->isEmpty()) {
            auto *imei = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)),
                                   QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("unitImei"), this);
            imei->setText(*unit.imei);
            col->addWidget(imei);
        }
        row->addLayout(col, 1);
        auto *price = kivoLabel(AppTextStyles::bodyMedium(),
                                chosen ? std::optional<QColor>(QColor::fromRgba(KivoColors::accent)) : std::nullopt,
                                QStringLiteral("unitPrice"), this);
        price->setText(money(unit.sellingPrice));
        row->addWidget(price);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_chosen ? QColor::fromRgba(KivoColors::accent) : QColor(Qt::white);
        if (m_chosen)
            fill.setAlphaF(0.08);
        p.setPen(QPen(m_chosen ? QColor::fromRgba(KivoColors::accent) : QColor(0xE5, 0xE7, 0xEB), m_chosen ? 1.5 : 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

private:
    bool m_chosen;
};

KivoPressable *unitChoice(const ProductUnit &unit, bool chosen, std::function<void()> onTap)
{
    auto *pressable = new KivoPressable(new UnitCard(unit, chosen));
    pressable->setObjectName(QStringLiteral("unitChoice_") + unit.id);
    pressable->setOnTap(std::move(onTap));
    return pressable;
}

// The money that moves: its direction, the difference counting up, and the two amounts.
class SettlementCard : public QWidget {
public:
    SettlementCard(const SwapQuote &quote, const DeviceIntakeStrings &s, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("settlementCard"));
        const qint64 d = quote.cashDifference;
        m_color = d == 0  ? QColor::fromRgba(KivoColors::information)
                  : d < 0 ? QColor::fromRgba(KivoColors::warning)
                          : QColor::fromRgba(KivoColors::success);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 14);
        col->setSpacing(6);
        auto *headline = kivoLabel(AppTextStyles::caption(), m_color, QStringLiteral("settleHeadline"), this);
        QFont f = headline->font();
        f.setBold(true);
        headline->setFont(f);
        headline->setText((d == 0 ? s.evenSwap() : d < 0 ? s.youRefund() : s.customerPays()).toUpper());
        col->addWidget(headline);
        if (d != 0) {
            m_amount = kivoLabel(AppTextStyles::currency(30), m_color, QStringLiteral("settleAmount"), this);
            m_amount->setText(money(0));
            col->addWidget(m_amount);
            const qint64 target = quote.absoluteDifference();
            m_count.setStartValue(0.0);
            m_count.setEndValue(double(target));
            m_count.setDuration(560);
            m_count.setEasingCurve(QEasingCurve::OutCubic);
            connect(&m_count, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant &v) { m_amount->setText(money(qRound64(v.toDouble()))); });
            connect(&m_count, &QVariantAnimation::finished, this, [this, target] { m_amount->setText(money(target)); });
            m_count.start();
        }
        auto *divider = new QFrame(this);
        divider->setFixedHeight(1);
        AppStyle::mark(divider, AppStyle::Look::divider);
        col->addWidget(divider);
        col->addWidget(line(s.youOffer(), quote.incomingValue, QStringLiteral("settleOffer")));
        col->addWidget(line(s.stepOut(), quote.outgoingPrice, QStringLiteral("settleOutgoing")));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.08);
        p.setPen(QPen(m_color, 1.2));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    }

private:
    QWidget *line(const QString &label, qint64 amount, const QString &name)
    {
        auto *w = new QWidget(this);
        w->setObjectName(name);
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)),
                                 QColor::fromRgba(KivoColors::secondaryText), QString(), w));
        static_cast<QLabel *>(row->itemAt(0)->widget())->setText(label);
        row->addStretch(1);
        auto *value = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("lineAmount"), w);
        value->setText(money(amount));
        row->addWidget(value);
        return w;
    }

    QColor m_color;
    QLabel *m_amount = nullptr;
    QVariantAnimation m_count;
};

QWidget *scrollColumn(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    content->setMaximumWidth(640);
    auto *holder = new QWidget;
    AppStyle::mark(holder, AppStyle::Look::transparent);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(20, 12, 20, 20);
    // Centred by the stretches on both sides, not by an alignment: an aligned widget gets its
    // preferred width, and its wrapped rows then get the height of another width.
    h->addStretch();
    h->addWidget(content, 1);
    h->addStretch();
    scroll->setWidget(holder);
    return scroll;
}

} // namespace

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
    if (storeId.isEmpty()) {
        m_loading = false;
        refresh();
        co_return;
    }
    // A failed read leaves its part empty and is said once; the rest of the screen works.
    std::optional<CategoryTemplate> categoryTemplate;
    QList<ProductUnit> units;
    std::exception_ptr failure;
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
    if (m_template) {
        m_intake = new CategoryIntakeController(*m_template, {}, std::nullopt, this);
        connect(m_intake, &CategoryIntakeController::stateChanged, this, [this] { refresh(); });
    }
    m_units = units;
    if (preselectedUnitId)
        for (const ProductUnit &unit : m_units)
            if (unit.id == *preselectedUnitId)
                m_chosen = unit;
    buildConditionInputs();
    buildUnitList();
    refresh();
    if (failure)
        kivoShowSnackBar(this, failureText(failure, l10nOf(this)), QColor::fromRgba(KivoColors::failure));
}

void SwapScreen::buildBody()
{
    auto *body = new QWidget;
    auto *root = new QVBoxLayout(body);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *barHolder = new QWidget;
    auto *barRow = new QHBoxLayout(barHolder);
    barRow->setContentsMargins(20, 4, 20, 4);
    m_stepBar = new StepBar;
    m_stepBar->setMaximumWidth(640);
    barRow->addWidget(m_stepBar);
    root->addWidget(barHolder);
    m_steps = new QStackedWidget;
    m_steps->addWidget(scrollColumn(buildIncoming()));
    m_steps->addWidget(scrollColumn(buildOutgoing()));
    m_steps->addWidget(scrollColumn(buildSettle()));
    root->addWidget(m_steps, 1);

    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("swapFooter"));
    auto *fcol = new QVBoxLayout(footer);
    fcol->setContentsMargins(20, 8, 20, 16);
    m_footerHint = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::information)),
                             QColor::fromRgba(KivoColors::information), QStringLiteral("swapFooterHint"));
    m_footerHint->setWordWrap(true);
    fcol->addWidget(m_footerHint);
    auto *buttons = new QHBoxLayout;
    m_back = new KivoButton(QString(), [this] { goBack(); });
    m_back->setObjectName(QStringLiteral("swapBack"));
    m_back->setOutlined(true);
    buttons->addWidget(m_back, 1);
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
    setBody(body);
}

QWidget *SwapScreen::buildIncoming()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("swapIncoming"));
    auto *col = new QVBoxLayout(w);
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
    m_imei->setOnChanged([this](const QString &) {
        // A new IMEI is another phone: what was looked up belongs to the previous one.
        m_verdictShown = false;
        m_passport.reset();
        refresh();
    });
    imeiRow->addWidget(m_imei, 1);
    m_scan = iconAction(QStringLiteral("qr_code"), QStringLiteral("swapScan"));
    connect(m_scan, &QToolButton::clicked, this, [this] { scanImei(); });
    imeiRow->addWidget(m_scan);
    m_lookup = iconAction(QStringLiteral("search"), QStringLiteral("swapLookup"));
    connect(m_lookup, &QToolButton::clicked, this, [this] { checkDevice(); });
    imeiRow->addWidget(m_lookup);
    col->addLayout(imeiRow);
    m_imeiProblem = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::failure)),
                              QColor::fromRgba(KivoColors::failure), QStringLiteral("swapImeiProblem"));
    m_imeiProblem->setWordWrap(true);
    col->addWidget(m_imeiProblem);
    m_notVerified = new NoticeBox(QColor::fromRgba(KivoColors::warning), QStringLiteral("warning_amber"));
    m_notVerified->setObjectName(QStringLiteral("swapNotVerified"));
    m_notVerified->lineLabel()->hide();
    col->addWidget(m_notVerified);
    m_copyLink = new QToolButton;
    m_copyLink->setObjectName(QStringLiteral("swapCopyImei"));
    m_copyLink->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_copyLink, AppStyle::Look::cautionLink);
    connect(m_copyLink, &QToolButton::clicked, this, [this] { copyImeiForManualCheck(); });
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
    m_resale->setOnChanged([this](const QString &) { refresh(); });
    col->addWidget(m_resale);
    m_conditionCaption = caption(QString());
    col->addWidget(m_conditionCaption);
    m_conditionBox = new QVBoxLayout;
    m_conditionBox->setSpacing(10);
    col->addLayout(m_conditionBox);
    m_offer = new OfferCard(QStringLiteral("swapOffer"));
    col->addWidget(m_offer);
    col->addStretch(1);
    return w;
}

QWidget *SwapScreen::buildOutgoing()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("swapOutgoing"));
    m_outgoingBox = new QVBoxLayout(w);
    m_outgoingBox->setContentsMargins(0, 0, 0, 0);
    m_outgoingBox->setSpacing(8);
    m_outgoingBox->addWidget(new KivoLoading(36), 0, Qt::AlignHCenter);
    m_outgoingBox->addStretch(1);
    return w;
}

QWidget *SwapScreen::buildSettle()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("swapSettle"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    m_noQuote = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)),
                          QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("swapNoQuote"));
    m_noQuote->setAlignment(Qt::AlignCenter);
    col->addWidget(m_noQuote);
    m_quoteArea = new QWidget;
    auto *q = new QVBoxLayout(m_quoteArea);
    q->setContentsMargins(0, 0, 0, 0);
    q->setSpacing(10);
    m_blockedCard = new QWidget;
    m_blockedCard->setObjectName(QStringLiteral("swapBlocked"));
    AppStyle::mark(m_blockedCard, AppStyle::Look::failurePanel);
    auto *b = new QVBoxLayout(m_blockedCard);
    b->setContentsMargins(14, 12, 14, 12);
    m_blockedHeading = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::failure)),
                                 QColor::fromRgba(KivoColors::failure), QStringLiteral("swapBlockedHeading"));
    QFont bf = m_blockedHeading->font();
    bf.setBold(true);
    m_blockedHeading->setFont(bf);
    b->addWidget(m_blockedHeading);
    m_blockedLines = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::failure)),
                               QColor::fromRgba(KivoColors::failure), QStringLiteral("swapBlockedLines"));
    m_blockedLines->setWordWrap(true);
    b->addWidget(m_blockedLines);
    q->addWidget(m_blockedCard);
    m_settlement = new QWidget;
    auto *sl = new QVBoxLayout(m_settlement);
    sl->setContentsMargins(0, 0, 0, 0);
    q->addWidget(m_settlement);
    m_settleOffer = new OfferCard(QStringLiteral("swapSettleOffer"));
    q->addWidget(m_settleOffer);
    m_customerCaption = caption(QString());
    q->addWidget(m_customerCaption);
    m_customerName = new KivoTextField({.capitalization = KivoTextCapitalization::words});
    m_customerName->setObjectName(QStringLiteral("swapCustomerName"));
    q->addWidget(m_customerName);
    m_customerPhone = new KivoTextField({.keyboardType = KivoKeyboardType::phone});
    m_customerPhone->setObjectName(QStringLiteral("swapCustomerPhone"));
    q->addWidget(m_customerPhone);
    m_customerCni = new KivoTextField(KivoTextField::Options{});
    m_customerCni->setObjectName(QStringLiteral("swapCustomerCni"));
    q->addWidget(m_customerCni);
    m_cniNote = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)),
                          QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("swapCniNote"));
    m_cniNote->setWordWrap(true);
    q->addWidget(m_cniNote);
    m_note = new KivoTextField(KivoTextField::Options{});
    m_note->setObjectName(QStringLiteral("swapNote"));
    q->addWidget(m_note);
    m_checkQuestion = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("swapCheckQuestion"));
    m_checkQuestion->setWordWrap(true);
    q->addWidget(m_checkQuestion);
    auto *chips = new QHBoxLayout;
    m_chipOk = chip(QStringLiteral("chipCheckedOk"));
    m_chipProblem = chip(QStringLiteral("chipCheckedProblem"));
    m_chipNone = chip(QStringLiteral("chipNotChecked"));
    connect(m_chipOk, &QToolButton::clicked, this,
            [this](bool on) { setAnswer(on ? std::optional<CheckAnswer>(CheckAnswer::yes) : std::nullopt); });
    connect(m_chipProblem, &QToolButton::clicked, this,
            [this](bool on) { setAnswer(on ? std::optional<CheckAnswer>(CheckAnswer::no) : std::nullopt); });
    connect(m_chipNone, &QToolButton::clicked, this, [this] { setAnswer(std::nullopt); });
    chips->addWidget(m_chipOk);
    chips->addWidget(m_chipProblem);
    chips->addWidget(m_chipNone);
    chips->addStretch(1);
    q->addLayout(chips);
    m_settleWarning = new NoticeBox(QColor::fromRgba(KivoColors::warning), QStringLiteral("info"));
    m_settleWarning->setObjectName(QStringLiteral("swapSettleWarning"));
    q->addWidget(m_settleWarning);
    col->addWidget(m_quoteArea);
    col->addStretch(1);
    return w;
}

void SwapScreen::buildConditionInputs()
{
    if (m_template)
        addConditionInputs(m_conditionBox, *m_template, m_intake, this);
}

void SwapScreen::buildUnitList()
{
    clearLayout(m_outgoingBox);
    m_unitRows.clear();
    const DeviceIntakeStrings s(l10nOf(this));
    if (m_units.isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("phone_android"), QColor::fromRgba(KivoColors::accent), 28), s.noUnits(),
            s.noUnitsText(), s.addPhone(), [this] {
                if (m_deps.navigator)
                    m_deps.navigator->open(this, Place::addProduct);
            });
        empty->setObjectName(QStringLiteral("swapNoUnits"));
        m_outgoingBox->addWidget(empty);
        m_outgoingBox->addStretch(1);
        return;
    }
    m_outgoingBox->addWidget(caption(s.chooseFromStock()));
    for (const ProductUnit &unit : m_units) {
        const bool chosen = m_chosen && m_chosen->id == unit.id;
        auto *row = unitChoice(unit, chosen, [this, unit] {
            KivoHaptics::selectionClick();
            m_chosen = unit;
            buildUnitList();
            refresh();
        });
        m_unitRows.append(row);
        m_outgoingBox->addWidget(row);
    }
    m_outgoingBox->addStretch(1);
}

qint64 SwapScreen::resalePrice() const
{
    return parseMoneyInput(m_resale->text()).value_or(0);
}

std::optional<Valuation> SwapScreen::valuation() const
{
    if (!m_template || resalePrice() < 1)
        return std::nullopt;
    const QVariantMap attributes = m_intake ? m_intake->values() : QVariantMap();
    return ValuationEngine().valueTradeIn(attributes, resalePrice(), *m_template);
}

std::optional<SwapQuote> SwapScreen::quote() const
{
    const std::optional<Valuation> v = valuation();
    if (!v || !m_chosen)
        return std::nullopt;
    return SwapEngine().quote(m_imei->text().trimmed(), m_passport, *v, m_template && m_template->swapEligible,
                              *m_chosen);
}

std::optional<QString> SwapScreen::imeiCheckNote() const
{
    if (!m_answer)
        return std::nullopt;
    return *m_answer == CheckAnswer::yes ? QStringLiteral("Checked by the shop on *8044#: no problem reported.")
                                         : QStringLiteral("Checked by the shop on *8044#: a problem was reported.");
}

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

QString SwapScreen::imeiProblemText() const
{
    const QString text = m_imei->text().trimmed();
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
    case ImeiProblem::Empty:
        break;
    }
    return {};
}

void SwapScreen::refresh()
{
    const DeviceIntakeStrings s(l10nOf(this));
    static_cast<StepBar *>(m_stepBar)->set(m_step, {s.stepIn(), s.stepOut(), s.stepSettle()});
    if (m_steps->currentIndex() != m_step)
        m_steps->setCurrentIndex(m_step);

    const QString problem = imeiProblemText();
    m_imeiProblem->setText(problem);
    m_imeiProblem->setVisible(!problem.isEmpty());
    const bool goodImei = Imei::check(m_imei->text()).isValid();
    m_notVerified->setVisible(goodImei);
    m_copyLink->setVisible(goodImei);
    m_lookup->setEnabled(!m_lookupRunning);
    m_verdict->setVisible(m_verdictShown);
    if (m_verdictShown) {
        if (m_passport) {
            const bool blocked = m_passport->status == PassportStatus::blocked;
            m_verdict->setColor(blocked ? QColor::fromRgba(KivoColors::failure) : QColor::fromRgba(KivoColors::success),
                                blocked ? QStringLiteral("cancel") : QStringLiteral("verified_user"));
            m_verdict->setTexts(s.knownToNetwork(), m_passport->model.value_or(QString()));
        } else {
            m_verdict->setColor(QColor::fromRgba(KivoColors::information), QStringLiteral("help_outline"));
            m_verdict->setTexts(s.notOnNetwork(), s.joinsNetwork());
        }
    }
    m_conditionCaption->setVisible(m_intake != nullptr);
    const std::optional<Valuation> v = valuation();
    m_offer->setVisible(v.has_value());
    if (v)
        m_offer->show(*v, s.youOffer(), QColor::fromRgba(KivoColors::accent));

    refreshSettle();

    m_footerHint->setVisible(!primaryAllowed() && m_step < 2);
    m_footerHint->setText(m_step == 0 ? s.hintStepIn() : s.hintStepOut());
    m_back->setVisible(m_step > 0);
    m_primary->setLabel(m_step == 2 ? s.commitSwap() : s.next());
    m_primary->setEnabled(primaryAllowed() && !m_committing);
    m_primary->setLoading(m_committing);
}

void SwapScreen::refreshSettle()
{
    const DeviceIntakeStrings s(l10nOf(this));
    const std::optional<SwapQuote> q = quote();
    m_noQuote->setVisible(!q);
    m_quoteArea->setVisible(q.has_value());
    m_chipOk->setChecked(m_answer == CheckAnswer::yes);
    m_chipProblem->setChecked(m_answer == CheckAnswer::no);
    m_chipNone->setChecked(!m_answer);
    if (!q)
        return;
    m_blockedCard->setVisible(!q->canCommit());
    QStringList reasons;
    for (SwapBlockReason reason : q->blockReasons)
        reasons << s.blockReason(reason);
    m_blockedLines->setText(reasons.join(QLatin1Char('\n')));
    // The settlement card is made again only when its figures change, so that the count-up
    // runs once per new difference.
    const QString key = QStringLiteral("%1/%2").arg(q->incomingValue).arg(q->outgoingPrice);
    if (m_settlement->property("figures").toString() != key || m_step != m_settlement->property("step").toInt()) {
        m_settlement->setProperty("figures", key);
        m_settlement->setProperty("step", m_step);
        auto *layout = m_settlement->layout();
        clearLayout(layout);
        if (m_step == 2)
            layout->addWidget(new SettlementCard(*q, s));
    }
    m_settleOffer->show(q->valuation, s.youOffer(), QColor::fromRgba(KivoColors::accent));
}

void SwapScreen::retranslate()
{
    const DeviceIntakeStrings s(l10nOf(this));
    setTitle(s.swapTitle());
    m_intro->setText(s.swapIntro());
    m_imeiCaption->setText(s.imeiCaption().toUpper());
    m_imei->setHint(s.imeiHint());
    m_notVerified->setTexts(s.notVerified());
    m_copyLink->setText(s.checkOn8044());
    m_modelCaption->setText(s.modelCaption().toUpper());
    m_model->setHint(s.modelHint());
    m_resaleCaption->setText(s.swapResaleCaption().toUpper());
    m_resale->setHint(kivoCurrencySymbol());
    m_conditionCaption->setText(s.conditionCaption().toUpper());
    m_noQuote->setText(s.valueFirst());
    m_blockedHeading->setText(s.cannotGoAhead());
    m_customerCaption->setText(s.customer().toUpper());
    m_customerName->setHint(s.customerName());
    m_customerPhone->setHint(s.phoneNumber());
    m_customerCni->setHint(s.cniNumber());
    m_cniNote->setText(s.cniNote());
    m_note->setHint(s.note());
    m_checkQuestion->setText(s.checkQuestion());
    m_chipOk->setText(s.checkedOk());
    m_chipProblem->setText(s.checkedProblem());
    m_chipNone->setText(s.notChecked());
    m_settleWarning->setTexts(s.settleWarning());
    m_back->setLabel(s.back());
    m_scan->setToolTip(s.scanTitle());
    m_lookup->setToolTip(s.lookup());
    if (m_steps)
        refresh();
}

void SwapScreen::goNext()
{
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

void SwapScreen::checkDevice()
{
    const QString imei = m_imei->text().trimmed();
    if (imei.isEmpty() || !m_deps.passports)
        return;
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
    m_passport = found;
    if (found && found->model && !found->model->trimmed().isEmpty() && m_model->text().trimmed().isEmpty())
        m_model->setText(found->model->trimmed());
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
        if (!*alive || result.metaType() != QMetaType::fromType<QString>())
            return;
        m_imei->setText(result.toString());
        m_verdictShown = false;
        checkDevice();
    });
}

void SwapScreen::copyImeiForManualCheck()
{
    const QString digits = Imei::normalise(m_imei->text());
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

QCoro::Task<void> SwapScreen::commit()
{
    const auto alive = m_alive;
    const std::optional<SwapQuote> q = quote();
    if (!q || !m_chosen || !q->canCommit() || !m_deps.units || m_committing)
        co_return;
    m_committing = true;
    refresh();
    const DeviceIntakeStrings s(l10nOf(this));
    try {
        // An upload since the list was read may have moved the unit to the id the server gave
        // it: the same handset is found again by its IMEI.
        if (!m_deps.units->byId(m_chosen->id) && m_chosen->imei && !m_chosen->imei->isEmpty()) {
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
    args.customerCni = trimmedText(m_customerCni);
    args.customerCniName = trimmedText(m_customerName);
    args.customerName = trimmedText(m_customerName);
    args.customerPhone = trimmedText(m_customerPhone);
    args.imeiCheckNote = imeiCheckNote();
    args.incomingAttributes =
        ProductUnitRepository::usedDeviceAttributes(m_intake ? m_intake->values() : QVariantMap());
    args.incomingImei = m_imei->text().trimmed();
    args.incomingModel = trimmedText(m_model);
    args.referenceProductId = m_chosen->productId;
    args.resalePrice = resalePrice();
    args.note = trimmedText(m_note);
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
    if (!result) {
        kivoShowSnackBar(this, s.cannotGoAhead(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    KivoHaptics::heavyImpact();
    auto share = shareAttestation(*result, *m_chosen);
    co_await std::move(share);
    if (!*alive)
        co_return;
    kivoShowSnackBar(this, s.swapRecorded(), QColor::fromRgba(KivoColors::success));
    leaveWith(true);
}

QCoro::Task<void> SwapScreen::shareAttestation(SwapResult result, ProductUnit chosen)
{
    const auto alive = m_alive;
    const AppLocalizations &l10n = l10nOf(this);
    try {
        const std::optional<StoreModel> store = m_deps.session->store();
        SwapRecord record;
        record.id = result.swapId;
        record.incomingValue = result.incomingUnit.costPrice;
        record.outgoingPrice = chosen.sellingPrice;
        record.cashDifference = result.cashDifference;
        record.createdAt = QDateTime::currentDateTime();
        record.incomingImei = trimmedText(m_imei);
        record.outgoingImei = chosen.imei && !chosen.imei->trimmed().isEmpty()
                                  ? std::optional<QString>(chosen.imei->trimmed())
                                  : std::nullopt;
        record.customerName = trimmedText(m_customerName);
        record.customerPhone = trimmedText(m_customerPhone);
        record.customerCni = trimmedText(m_customerCni);
        record.imeiCheckNote = imeiCheckNote();
        record.note = trimmedText(m_note);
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
        if (*alive)
            kivoShowSnackBar(this, DeviceIntakeStrings(l10n).attestationFailed(),
                             QColor::fromRgba(KivoColors::failure));
    }
}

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
