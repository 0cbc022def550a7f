/*
 * Takes a new credit from a form and confirms it once it is written. wantedView picks loading,
 * no-permission or form from the session, and showView swaps the body and clears the pointers into
 * the old one; the confirmation is reached from recordCredit alone. buildForm makes the fields
 * without their labels, which retranslate fills in, so new wording or a new currency leaves typed
 * input standing. recordCredit finds or creates the customer, gives the credit, and keeps the
 * saved name and amount for buildConfirmation. The method choices are chips that paint themselves.
 */
#include "features/customers/presentation/screens/record_credit_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/customers/data/repositories/customer_repository.h"
#include "features/customers/presentation/customers_strings.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

// One choice of the expected payment method: a rounded box, tinted and bordered in the accent
// while selected (the colours change over 150 ms), shrinking a little under the pointer.
class CreditPaymentChip : public KivoPressable {
public:
    // The animation drives no property: valueChanged stores the progress in m_t, from 0 for
    // unselected to 1 for selected, and asks for a repaint. The expanding width lets the chips
    // share their row.
    CreditPaymentChip(QString id, std::function<void()> onTap, QWidget *parent)
        : KivoPressable(nullptr, parent), m_id(std::move(id))
    {
        setPressedScale(0.97);
        setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_anim.setDuration(150);
        connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_t = v.toDouble();
            update();
        });
    }
    QString id() const { return m_id; }
    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    // The text is painted and not held by a child label, so the accessible name is what gives a
    // screen reader the wording.
    void setLabel(const QString &label)
    {
        m_label = label;
        setAccessibleName(label);
        update();
    }
    // Animates from the current m_t, so a change halfway turns round without a jump: a chip at 0.4
    // that is deselected runs from 0.4 to 0. Asking for the state it already has does nothing,
    // which lets chooseMethod call this on each chip.
    void setSelected(bool selected)
    {
        if (selected == m_selected)
            return;
        m_selected = selected;
        m_anim.stop();
        m_anim.setStartValue(m_t);
        m_anim.setEndValue(selected ? 1.0 : 0.0);
        m_anim.setDuration(KivoMotion::of(this).d(150));
        // With no duration there is nothing to run, so m_t goes straight to its end value.
        if (m_anim.duration() <= 0) {
            m_t = selected ? 1.0 : 0.0;
            update();
            return;
        }
        m_anim.start();
    }
    QSize sizeHint() const override { return {96, 44}; }
    // This can be narrower than the label needs; paintEvent then cuts the text with an ellipsis.
    QSize minimumSizeHint() const override { return {48, 44}; }

protected:
    void handleTap() override
    {
        KivoHaptics::selectionClick();
        KivoPressable::handleTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double scale = displayedScale();
        // Moves the origin to the centre for the scaling and back again, so the chip shrinks
        // evenly on all sides. At 96 wide and a scale of 0.97, the left edge moves in by 48 -
        // 46.56 = 1.44.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.translate(-width() / 2.0, -height() / 2.0);
        // Blends each channel, alpha included, in proportion to m_t: 0 gives a, 1 gives b.
        const auto mix = [this](const QColor &a, const QColor &b) {
            return QColor::fromRgbF(
                float(a.redF() + (b.redF() - a.redF()) * m_t), float(a.greenF() + (b.greenF() - a.greenF()) * m_t),
                float(a.blueF() + (b.blueF() - a.blueF()) * m_t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * m_t));
        };
        // The fill starts from the accent at alpha 0 and not from another colour, so the tint just
        // gains opacity on its way to 0.10; halfway it is at 0.05.
        QColor clear = QColor::fromRgba(KivoColors::accent);
        clear.setAlphaF(0);
        const QColor fill = mix(clear, KivoColors::withOpacity(QColor::fromRgba(KivoColors::accent), 0.10));
        const QColor border = mix(QColor::fromRgba(KivoColors::borderLight), QColor::fromRgba(KivoColors::accent));
        const double borderWidth = 1.0 + 0.5 * m_t;
        // A pen is centred on its path, so the box moves in by half the border, 0.75 at the full
        // 1.5. Without this the outer half would be cut off at the widget's edge.
        const QRectF box =
            QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
        p.setPen(QPen(border, borderWidth));
        p.setBrush(fill);
        p.drawRoundedRect(box, 10, 10);
        const QFont font = AppTextStyles::labelSmall().font();
        p.setFont(font);
        p.setPen(mix(QColor::fromRgba(KivoColors::secondaryText), QColor::fromRgba(KivoColors::accent)));
        const QRectF text = box.adjusted(6, 0, -6, 0);
        p.drawText(text, Qt::AlignCenter, QFontMetricsF(font).elidedText(m_label, Qt::ElideRight, text.width()));
    }

private:
    QString m_id;
    QString m_label;
    bool m_selected = false;
    double m_t = 0;
    QVariantAnimation m_anim;
};

// A session change may move the page between loading, no-permission and form, but not away from a
// confirmation already on show. The currency watch calls retranslate, which renews the symbol
// without building the form again.
RecordCreditScreen::RecordCreditScreen(Dependencies deps, Inputs inputs, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("recordCreditScreen"));
    connect(m_deps.session.get(), &Session::changed, this, [this] {
        if (m_view != View::confirmation)
            showView(wantedView());
    });
    WidgetChange::watch(this, WidgetChange::currency, [this] { retranslate(); });
    showView(wantedView());
}

// recordCredit holds a copy of this shared flag and tests it after the write, when the screen
// itself may be gone.
RecordCreditScreen::~RecordCreditScreen()
{
    *m_alive = false;
}

std::optional<StoreModel> RecordCreditScreen::currentStore() const
{
    return m_deps.session->store();
}

KivoCurrency RecordCreditScreen::currency() const
{
    return m_deps.session->currency();
}

// Having no store counts as loading and not as a refusal, so the no-permission page appears when
// there is a store and it does not grant the right.
RecordCreditScreen::View RecordCreditScreen::wantedView() const
{
    const std::optional<StoreModel> store = currentStore();
    if (!store)
        return View::loading;
    if (!currentStoreGrants(&*store, StorePermission::canRecordCredit))
        return View::noPermission;
    return View::form;
}

// A view already on show is left as it is, so a session change that alters nothing here does not
// wipe the form. The body() test lets the first call through even if m_view already holds the
// wanted value.
void RecordCreditScreen::showView(View view)
{
    if (view == m_view && body())
        return;
    m_view = view;
    // These point into the body about to be replaced. retranslate and recordCredit take a null
    // m_name to mean that there is no form.
    m_name = m_phone = m_description = nullptr;
    m_amount = nullptr;
    m_amountLabel = m_symbol = nullptr;
    m_record = nullptr;
    m_chips.clear();
    m_captions.clear();
    const CustomersStrings s(l10nOf(this));
    switch (view) {
    case View::loading:
        setBody(new KivoLoading(36));
        break;
    case View::noPermission: {
        auto *empty =
            new KivoEmptyState(KivoIcons::material(QStringLiteral("lock"), QColor::fromRgba(KivoColors::accent)),
                               s.noPermission(), s.noRecordCreditPermission());
        empty->setObjectName(QStringLiteral("noPermission"));
        setBody(empty);
        break;
    }
    case View::form:
        setBody(buildForm());
        break;
    case View::confirmation:
        setBody(buildConfirmation());
        break;
    }
    // The confirmation goes without the bar; its Done button is the control it offers.
    appBar()->setVisible(view != View::confirmation);
    // Has to follow the build, because buildForm leaves its labels blank.
    retranslate();
}

// Takes its starting values from m_inputs each time it runs, so a form built anew after a store
// change does not hold earlier typing. The chosen method does carry over, through m_method.
QWidget *RecordCreditScreen::buildForm()
{
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("recordCreditForm"));
    QVBoxLayout *col = column.layout;
    // Captions are kept in the order they are made: customer, credit details, method. retranslate
    // pairs them with its strings by position, so a new caption needs its string at the same
    // index.
    auto caption = [this](QWidget *parent) {
        QLabel *label =
            kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8),
                      std::nullopt, QString(), parent);
        m_captions.append(label);
        return label;
    };
    // Adds a card and the space under it to the column, and returns the layout inside the card for
    // the caller to fill.
    auto card = [col](const QString &name) {
        auto *inner = new QWidget;
        auto *layout = new QVBoxLayout(inner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto *c = new KivoCard(inner);
        c->setObjectName(name);
        col->addWidget(c);
        col->addSpacing(16);
        return layout;
    };

    QVBoxLayout *customer = card(QStringLiteral("customerCard"));
    customer->addWidget(caption(nullptr));
    m_name = new KivoTextField({.capitalization = KivoTextCapitalization::words});
    m_name->setObjectName(QStringLiteral("customerName"));
    if (m_inputs.prefilledName)
        m_name->setText(*m_inputs.prefilledName);
    customer->addWidget(m_name);
    m_phone = new KivoTextField({.keyboardType = KivoKeyboardType::phone});
    m_phone->setObjectName(QStringLiteral("customerPhone"));
    if (m_inputs.prefilledPhone)
        m_phone->setText(*m_inputs.prefilledPhone);
    customer->addWidget(m_phone);

    QVBoxLayout *details = card(QStringLiteral("creditCard"));
    details->addWidget(caption(nullptr));
    m_amountLabel = kivoLabel(AppTextStyles::label(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                              QStringLiteral("amountLabel"));
    details->addWidget(m_amountLabel);
    auto *amountRow = new QWidget;
    auto *row = new QHBoxLayout(amountRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The symbol has a label of its own beside the field, so the field's text stays the bare
    // number that recordCredit parses.
    m_symbol = kivoLabel(AppTextStyles::currency(28, QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                         QStringLiteral("amountSymbol"));
    row->addWidget(m_symbol);
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setFrame(false);
    m_amount->setFont(AppTextStyles::currency(28).font());
    // A placeholder is not text: an untouched field still reads as empty, and recordCredit refuses
    // it.
    m_amount->setPlaceholderText(QStringLiteral("0"));
    AppStyle::mark(m_amount, AppStyle::Look::transparent);
    if (m_inputs.amount)
        m_amount->setText(QString::number(*m_inputs.amount));
    row->addWidget(m_amount, 1);
    details->addWidget(amountRow);
    m_description = new KivoTextField({.capitalization = KivoTextCapitalization::sentences});
    m_description->setObjectName(QStringLiteral("description"));
    details->addWidget(m_description);

    QVBoxLayout *method = card(QStringLiteral("methodCard"));
    method->addWidget(caption(nullptr));
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    for (const CreditMethodChoice &choice : kCreditMethods) {
        const QString id = QString::fromLatin1(choice.id);
        // The tap handler keeps its own copy of id, since the loop's variable ends with each pass.
        auto *chip = new CreditPaymentChip(
            id, [this, id] { chooseMethod(id); }, chips);
        chip->setObjectName(QStringLiteral("method_") + id);
        // A new chip starts unselected, so this call changes the chosen one and leaves the others
        // alone.
        chip->setSelected(id == m_method);
        chipRow->addWidget(chip, 1);
        m_chips.append(chip);
    }
    method->addWidget(chips);

    col->addSpacing(8);
    m_record = new KivoButton(QString(), [this] { Guarded::startDetached(recordCredit()); });
    m_record->setObjectName(QStringLiteral("recordCreditButton"));
    col->addWidget(m_record);
    col->addStretch(1);
    return column.root;
}

// Shows m_savedName and m_savedAmount, so both have to be set before this view is asked for.
QWidget *RecordCreditScreen::buildConfirmation()
{
    const CustomersStrings s(l10nOf(this));
    const Column column = makeColumn(KivoPage::kFormWidth, QStringLiteral("creditConfirmation"));
    QVBoxLayout *col = column.layout;
    // This stretch of 1 against the 2 at the end sets the content a third of the way down the
    // spare height: of 300 spare pixels, 100 go above and 200 below.
    col->addStretch(1);
    auto *check = new QLabel;
    check->setObjectName(QStringLiteral("confirmationCheck"));
    check->setPixmap(
        KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::success), 80).pixmap(80, 80));
    check->setFixedSize(80, 80);
    col->addWidget(check, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    QLabel *title = kivoLabel(AppTextStyles::heading2(), std::nullopt, QStringLiteral("confirmationTitle"));
    title->setText(s.creditRecorded());
    title->setAlignment(Qt::AlignHCenter);
    col->addWidget(title);
    col->addSpacing(24);

    auto *inner = new QWidget;
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    QLabel *name = kivoLabel(AppTextStyles::heading3(), std::nullopt, QStringLiteral("savedCustomer"));
    name->setText(m_savedName);
    name->setAlignment(Qt::AlignHCenter);
    name->setWordWrap(true);
    lines->addWidget(name);
    QLabel *owes = kivoLabel(AppTextStyles::currency(20, QColor::fromRgba(KivoColors::accent)), std::nullopt,
                             QStringLiteral("savedAmount"));
    owes->setText(s.owes(currency().format(m_savedAmount)));
    owes->setAlignment(Qt::AlignHCenter);
    lines->addWidget(owes);
    auto *card = new KivoCard(inner);
    card->setObjectName(QStringLiteral("confirmationCard"));
    card->setBorderColor(QColor::fromRgba(KivoColors::accent));
    col->addWidget(card);
    col->addSpacing(24);
    auto *doneButton = new KivoButton(s.done(), [this] { done(); });
    doneButton->setObjectName(QStringLiteral("doneButton"));
    doneButton->setColor(QColor::fromRgba(KivoColors::navy));
    col->addWidget(doneButton);
    col->addStretch(2);
    // OutBack runs a little past its end value before settling, so the check grows from 0.3,
    // overshoots and comes back to full size.
    playKivoEntrance(check, {.durationMs = 600, .fromScale = 0.3, .curve = QEasingCurve(QEasingCurve::OutBack)});
    return column.root;
}

// Renews the wording without touching what was typed. showView calls it as well, so the form's
// labels are set in this one place.
void RecordCreditScreen::retranslate()
{
    const CustomersStrings s(l10nOf(this));
    setTitle(s.recordCredit());
    if (m_view != View::form || !m_name)
        return;
    const QStringList captions{s.customerCaption().toUpper(), s.creditDetails().toUpper(), s.expectedPaymentMethod()};
    // Bounded by both lists, so a caption without a string stays blank and nothing is read past
    // the end.
    for (int i = 0; i < m_captions.size() && i < captions.size(); ++i)
        m_captions[i]->setText(captions[i]);
    m_name->setLabel(s.customerName());
    m_phone->setLabel(s.phoneOptional());
    // One symbol serves both the line above the amount and the label beside the field, so the two
    // change together.
    const QString symbol = currency().symbol;
    m_amountLabel->setText(s.amountIn(symbol));
    m_symbol->setText(symbol);
    m_description->setLabel(s.descriptionOptional());
    // Chips are matched by id, which stays the same in each language, to find the function that
    // gives their label.
    for (CreditPaymentChip *chip : m_chips)
        for (const CreditMethodChoice &choice : kCreditMethods)
            if (chip->id() == QLatin1String(choice.id))
                chip->setLabel((s.*choice.label)());
    m_record->setLabel(s.recordCredit());
}

void RecordCreditScreen::chooseMethod(const QString &id)
{
    m_method = id;
    for (CreditPaymentChip *chip : m_chips)
        chip->setSelected(chip->id() == id);
}

// Checks the fields, finds or creates the customer, then gives the credit to that customer. Input
// that does not pass ends the call before anything is written. m_saving keeps a second tap from
// starting another write while the first is under way.
QCoro::Task<> RecordCreditScreen::recordCredit()
{
    if (m_saving || m_view != View::form || !m_name)
        co_return;
    const QString name = m_name->text().trimmed();
    const QString phone = m_phone->text().trimmed();
    const QString amountText = m_amount->text().trimmed();
    bool whole = false;
    const qint64 amount = amountText.toLongLong(&whole);
    // "1500" passes; "12.5" and "abc" leave whole false, and "0" and "-5" are stopped by the last
    // test. The phone is optional and is not checked.
    if (name.isEmpty() || amountText.isEmpty() || !whole || amount <= 0)
        co_return;
    const QString description = m_description->text().trimmed();

    KivoHaptics::mediumImpact();
    m_saving = true;
    m_record->setLoading(true);
    // Copied before the write, so the code from here to the test of alive works on locals and
    // needs no member of the screen.
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    const std::optional<QString> saleId = m_inputs.saleId;
    const bool french = l10nOf(this).isFrench();
    std::exception_ptr error;
    CustomerModel customer;
    try {
        const std::optional<QString> storeId = deps.session->storeId();
        const std::optional<QString> &employeeId = deps.session->employeeId();
        // A blank store id counts as missing. The throw comes before the first write, so no
        // customer is created, and the user sees the same kind of message as for a failed write.
        if (!storeId || storeId->trimmed().isEmpty())
            throw std::runtime_error("No store ID");
        // Comes before the credit, which needs the customer's id.
        customer = deps.customers->findOrCreateCustomer(name, phone, *storeId);
        CustomerRepository::NewCredit credit;
        credit.amount = amount;
        credit.customerId = customer.id;
        credit.description = description;
        credit.employeeId = employeeId;
        credit.saleId = saleId;
        credit.storeId = *storeId;
        deps.customers->giveCreditToCustomer(credit);
    } catch (...) {
        error = std::current_exception();
    }
    // A screen closed meanwhile: the credit is written; nothing is shown.
    if (!*alive)
        co_return;
    m_saving = false;
    if (error) {
        // The form and its input stay for another try. The button is tested because a session
        // change may have replaced the form by now.
        if (m_record)
            m_record->setLoading(false);
        kivoShowSnackBar(this, failureText(error, BootstrapStrings{french}, FailureWording::brief),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    KivoHaptics::heavyImpact();
    // The name is taken from the customer the repository returned, not from the field. Both values
    // have to be in place before showView builds the confirmation from them.
    m_savedName = customer.name;
    m_savedAmount = amount;
    showView(View::confirmation);
}

// The navigator may be null; the tap then has no effect.
void RecordCreditScreen::done()
{
    if (m_deps.navigator)
        m_deps.navigator->goTo(this, Place::home);
}
