// The sale screen's checkout: the payment sheet, the sale write, the customer sheet.

#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/database/sales_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_sheet_content.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/sales/domain/sale_checkout.h"
#include "features/sales/presentation/payment_method_sheet.h"
#include "features/sales/presentation/sales_strings.h"
#include "features/sales/presentation/screens/pos_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <qcoro/qcorotimer.h>

namespace {

// The after-sale screen of a sale just recorded, over the figures the checkout hands back.
SaleCompletedRoute saleCompletedRoute(const CheckoutResult &result)
{
    SaleCompletedRoute route;
    route.saleId = result.saleId;
    route.totalAmount = result.totalAmount;
    route.subtotal = result.subtotal;
    route.discountAmount = result.discountAmount;
    route.itemCount = result.itemCount;
    // The result's time is turned into local time here; toLocalTime keeps the same instant and
    // changes only how it is expressed.
    route.timestamp = result.recordedAt.toLocalTime();
    route.customerName = result.customerName;
    return route;
}

// The progress circle a "Complete Sale" button shows while the sale is written: a
// three-quarter ring in the label's colour, turning once every 900 ms, centred in the button.
class BusyRing : public QWidget {
public:
    // The ring is a child of its button, so it is placed in the button's coordinates and deleted
    // with it. It starts hidden and shows only through setBusy(true).
    explicit BusyRing(QPushButton *button) : QWidget(button), m_button(button)
    {
        setObjectName(QStringLiteral("busyRing"));
        // The ring lies on top of the button, so without this it would take the clicks that land
        // on it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(900);
        // A loop count of -1 keeps the animation running until setBusy(false) stops it.
        m_turn.setLoopCount(-1);
        // A tick only schedules a repaint; paintEvent reads the angle from m_turn itself, so no
        // second copy of it is kept.
        QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
        hide();
    }

    void setBusy(bool busy)
    {
        if (busy) {
            const int side = 22;
            // The place is worked out at each start, because the button may have another size than
            // last time. A button of 200 by 48 puts the ring at x = 89, y = 13.
            setGeometry((m_button->width() - side) / 2, (m_button->height() - side) / 2, side, side);
            raise();
            show();
            m_turn.start();
        } else {
            // Stopping as well as hiding matters: the endless animation would otherwise go on
            // ticking behind a hidden ring.
            m_turn.stop();
            hide();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_button->palette().color(QPalette::ButtonText), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // The pen is centred on the arc and reaches 1.25 pixels outside it, so the inset of 2
        // keeps the stroke from being cut at the widget's edge.
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        const double angle = m_turn.currentValue().toDouble();
        // drawArc counts in sixteenths of a degree, from three o'clock, anticlockwise when
        // positive. The minus sign makes the ring turn clockwise: at 90 degrees the start is
        // -1440, which is six o'clock.
        p.drawArc(ring, static_cast<int>(-angle * 16), 270 * 16);
    }

private:
    QPushButton *m_button;
    QVariantAnimation m_turn;
};

// Shows or hides the ring of one button. The ring is made the first time the button is busy and
// found again by its object name, so the name here must stay the same as the one set in BusyRing's
// constructor.
void showBusy(QPushButton *button, bool busy)
{
    auto *ring = button->findChild<BusyRing *>(QStringLiteral("busyRing"), Qt::FindDirectChildrenOnly);
    if (!ring) {
        // A button that was never busy gets no ring, so ordinary refreshes create no widgets.
        if (!busy)
            return;
        ring = new BusyRing(button);
    }
    ring->setBusy(busy);
}

// A small flow of chips: rows filled left to right, wrapping.
class ChipFlow : public QWidget {
public:
    explicit ChipFlow(QWidget *parent) : QWidget(parent)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(6);
    }
    // Replaces the chips shown, filling each row until the next chip would pass `width`. With a
    // width of 200 and chips counted as 96, 86 and 56, the first two share a row (182) and the
    // third starts a new one.
    void setChips(const QList<QPushButton *> &chips, int width)
    {
        // Old chips go later: one of them may be the chip being clicked.
        clearLayout(m_layout);
        QHBoxLayout *row = nullptr;
        int used = 0;
        for (QPushButton *chip : chips) {
            // The 6 added is the row's spacing, so the running total includes the gaps between
            // chips.
            const int w = chip->sizeHint().width() + 6;
            // The test on `row` gives the first chip a row even when it is wider than `width`.
            if (!row || used + w > width) {
                row = new QHBoxLayout;
                row->setSpacing(6);
                row->addStretch();
                m_layout->addLayout(row);
                used = 0;
            }
            // The stretch was added first and must stay last in the row; inserting just before it
            // keeps the chips in order and packed to the left.
            row->insertWidget(row->count() - 1, chip);
            used += w;
        }
        setVisible(!chips.isEmpty());
    }

private:
    QVBoxLayout *m_layout;
};

// The names are only suggestions, so a missing store or a failed read gives an empty list and the
// customer sheet still opens.
QStringList customerNamesOf(SalesOps *sales, const QString &storeId)
{
    QStringList names;
    if (!sales || storeId.isEmpty())
        return names;
    try {
        names = sales->customerNamesForStore(storeId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] customer names not read:" << e.what();
    }
    return names;
}

} // namespace

// Only checks the cart and the store and opens the payment sheet. The sale itself is written by
// runCheckout, once the sheet hands back a choice.
void PosScreen::completeSale()
{
    if (m_cart.isEmpty() || m_completingSale)
        return;
    const SalesStrings s(l10nOf(this));
    const QString storeId = m_storeId.value_or(QString());
    if (storeId.isEmpty()) {
        m_completingSale = false;
        m_errorMessage = s.noStoreSelected();
        refreshCatalogue();
        refreshCheckoutState();
        return;
    }
    // How the customer paid; nothing is written when the sheet is dismissed.
    QPointer<PosScreen> self = this;
    m_openSheet = showPaymentMethodSheet(this, m_deps.preferences, storeId, currency().format(m_cart.grandTotal()),
                                         [self](std::optional<PaymentChoice> choice) {
                                             // The sheet answers later, so the state is checked
                                             // again: the screen may be gone, or another sale may
                                             // already be in progress.
                                             if (!self || !choice || self->m_completingSale)
                                                 return;
                                             // Started without waiting; it reports its own failures.
                                             [](QPointer<PosScreen> screen, PaymentChoice payment) -> QCoro::Task<> {
                                                 // The screen and the payment come in as parameters,
                                                 // not captures, because parameters are kept in the
                                                 // coroutine's frame while captures would vanish with
                                                 // this temporary lambda at the first suspension.
                                                 if (!screen)
                                                     co_return;
                                                 auto task = screen->runCheckout(payment);
                                                 co_await std::move(task);
                                             }(self, *choice);
                                         });
}

void PosScreen::refreshCheckoutState()
{
    // May be called before the widgets are built. m_checkout stands for both checkout buttons
    // here, so m_peekCheckout must exist whenever it does.
    if (!m_checkout)
        return;
    const SalesStrings s(l10nOf(this));
    const QString label = s.completeSale();
    // While the sale is written the buttons show the progress circle in place of the label.
    m_checkout->setText(m_completingSale ? QString() : label);
    m_peekCheckout->setText(m_completingSale ? QString() : label);
    showBusy(m_checkout, m_completingSale);
    showBusy(m_peekCheckout, m_completingSale);
    m_checkout->setEnabled(!m_cart.isEmpty() && !m_completingSale);
    m_peekCheckout->setEnabled(!m_cart.isEmpty() && !m_completingSale);
    if (m_customerButton) {
        const auto name = m_cart.customerName();
        m_customerButton->setText(name ? *name : QStringLiteral("+ ") + s.addCustomer());
        m_customerButton->setEnabled(!m_completingSale);
    }
}

QCoro::Task<> PosScreen::runCheckout(PaymentChoice payment)
{
    // Checked again because the cart may have changed while the payment sheet was open.
    if (m_cart.isEmpty() || m_completingSale)
        co_return;
    QPointer<PosScreen> self = this;
    const SalesStrings s(l10nOf(this));
    const QString storeId = m_storeId.value_or(QString());
    if (storeId.isEmpty())
        co_return;
    std::optional<QString> storeName;
    if (m_currentStore)
        storeName = m_currentStore->name;

    // Set before the first suspension, so a second call during it returns at the guard above. From
    // here on, each exit that still has a screen must reset the flag, or the buttons stay busy and
    // disabled.
    m_completingSale = true;
    refreshCheckoutState();
    // The busy button shows first: the write holds the event loop while it lasts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The screen may have been destroyed during the suspension, and no member may be touched then.
    // There is no further co_await below, so this is the one check needed.
    if (!self)
        co_return;

    // The seller the sale names: the signed-in member.
    const QString seller = m_deps.session->userId().value_or(QString());

    CheckoutRequest request;
    request.cart = m_cart;
    request.storeId = storeId;
    request.storeName = storeName;
    request.payment = payment;
    request.salespersonId = seller;
    CheckoutResult result;
    try {
        result = m_deps.checkout->record(request);
    } catch (const UnitLineRequired &e) {
        // Caught on its own so the message can name the product concerned. Both failure paths
        // leave the cart as it was, so the seller can correct it or try again.
        m_completingSale = false;
        refreshCheckoutState();
        kivoShowSnackBar(this, s.unitLineRequired(e.productName()), QColor::fromRgba(KivoColors::warning));
        co_return;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[PosScreen] sale not saved:" << e.what();
        m_completingSale = false;
        refreshCheckoutState();
        kivoShowSnackBar(this, s.saleNotSaved(storageProblemOf(e)), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (m_deps.triggerSync)
        m_deps.triggerSync();

    // The flag drops before cartChanged and saleCompleted run, so whatever they call sees the sale
    // as finished.
    m_completingSale = false;
    m_cart.clear();
    m_cartOpen = false;
    // The kept copy must go too, or the cart just sold could be restored when the screen comes
    // back.
    clearCartCache();
    cartChanged();
    // The figures come from the checkout's result, since the cart is already empty at this point.
    const SaleCompletedRoute completed = saleCompletedRoute(result);
    emit saleCompleted(completed);
    if (m_deps.navigator)
        m_deps.navigator->open(this, completed);
}

// Typing changes nothing in the cart: the name is written by Done or Return and removed by Clear.
// Closing the sheet any other way leaves the cart's name as it was.
void PosScreen::showCustomerSheet()
{
    const SalesStrings s(l10nOf(this));
    auto *sheet = new KivoSheetContent(this);
    sheet->setObjectName(QStringLiteral("customerSheet"));
    auto *title = new QLabel(s.addCustomer(), sheet);
    title->setObjectName(QStringLiteral("sheetTitle"));
    AppStyle::mark(title, AppStyle::Look::sheetTitle);
    sheet->body()->addWidget(title);
    auto *field = new QLineEdit(m_cart.customerName().value_or(QString()), sheet);
    field->setObjectName(QStringLiteral("customerField"));
    field->setPlaceholderText(s.customerName());
    field->setMinimumHeight(48);
    AppStyle::mark(field, AppStyle::Look::sheetField);
    sheet->body()->addWidget(field);
    auto *chips = new ChipFlow(sheet);
    chips->setObjectName(QStringLiteral("customerSuggestions"));
    sheet->body()->addWidget(chips);
    // Read once for each opening of the sheet; the filter below then works on this list in memory
    // at each keystroke.
    const QStringList names = customerNamesOf(m_deps.sales.get(), m_storeId.value_or(QString()));
    auto refreshChips = [sheet, field, chips, names] {
        // Case and outer spaces are ignored, so " AR " finds "Market". An empty query is contained
        // in every name and therefore offers the first eight.
        const QString query = field->text().trimmed().toLower();
        QList<QPushButton *> buttons;
        for (const QString &name : names) {
            if (buttons.size() == 8)
                break;
            if (!name.toLower().contains(query))
                continue;
            auto *chip = new QPushButton(name, chips);
            chip->setObjectName(QStringLiteral("customerChip"));
            chip->setCursor(Qt::PointingHandCursor);
            AppStyle::mark(chip, AppStyle::Look::chip);
            // Setting the text fires textChanged, which rebuilds the chips while the clicked one
            // is still handling its click.
            QObject::connect(chip, &QPushButton::clicked, field, [field, name] { field->setText(name); });
            buttons.append(chip);
        }
        // The floor of 200 gives the rows a usable width while the sheet is still narrow: a width
        // of 360 gives 312, a width of 100 gives 200.
        chips->setChips(buttons, std::max(200, sheet->width() - 48));
    };
    connect(field, &QLineEdit::textChanged, sheet, [refreshChips] { refreshChips(); });
    // The field was filled before the connection existed, so the first set of chips has to be
    // asked for by hand.
    refreshChips();

    auto *buttons = new QHBoxLayout;
    auto *clear = sheet->makeButton(s.clear(), KivoSheetContent::ButtonKind::clearing, QStringLiteral("customerClear"));
    auto *done = sheet->makeButton(s.done(), true, QStringLiteral("customerDone"));
    // In a dialog, Return presses an auto-default button. With that off for both, Return in the
    // field is left to the returnPressed connection below.
    clear->setAutoDefault(false);
    done->setAutoDefault(false);
    buttons->addWidget(clear);
    buttons->addWidget(done);
    sheet->body()->addLayout(buttons);
    QPointer<PosScreen> self = this;
    connect(clear, &QPushButton::clicked, sheet, [self, sheet] {
        if (self) {
            self->m_cart.setCustomerName(std::nullopt);
            self->cartChanged();
        }
        sheet->accept();
    });
    auto commit = [self, sheet, field] {
        if (self) {
            const QString name = field->text().trimmed();
            // A name of only spaces counts as none, so the customer button goes back to its "+"
            // label instead of showing a blank.
            self->m_cart.setCustomerName(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
            self->cartChanged();
        }
        sheet->accept();
    };
    connect(done, &QPushButton::clicked, sheet, commit);
    connect(field, &QLineEdit::returnPressed, sheet, commit);
    sheet->setInitialFocus(field);
    openSheet(sheet);
}
