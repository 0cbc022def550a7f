/*
 * Two screens list the stock movements of one product through the same list model and row
 * delegate. StockHistoryScreen awaits the history from the inventory repository, so it guards
 * against being destroyed in the meantime. StockLedgerScreen reads the local ledger directly,
 * compares its balance with the shelf count and offers to correct a difference. In both, load
 * fills the fields and rebuild turns them into rows and selects a stack page by its number, so the
 * pages must be added in the order that rebuild expects.
 */
#include "features/catalogue/presentation/screens/stock_history_screens.h"

#include "core/error/failure.h"
#include "core/router/navigator.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/medium_date.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_stack_fit.h"
#include "core/widgets/kivo_tint.h"
#include "features/catalogue/data/inventory_repository.h"
#include "features/catalogue/presentation/product_detail_strings.h"
#include "features/catalogue/presentation/screens/stock_movement_list_model.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// A list of movement cards (they inform; a tap does nothing).
KivoCardList *movementList(StockMovementListModel *model)
{
    auto *list = new KivoCardList;
    list->setObjectName(QStringLiteral("movementCards"));
    list->setTappable(false);
    list->setModel(model);
    list->setItemDelegate(new StockMovementRowDelegate(model, list));
    return list;
}

// Reads a database value as a whole number. An invalid or null value gives 0, and so does text
// that is not a number; a fraction is cut towards zero, so 2.9 gives 2.
qint64 wholeOf(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? qint64(v.toDouble()) : 0;
}

} // namespace

// ---- the server's history -------------------------------------------------------------------

StockHistoryScreen::StockHistoryScreen(Dependencies deps, QString productId, QString productName, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_productId(std::move(productId)),
      m_productName(std::move(productName))
{
    setObjectName(QStringLiteral("stockHistoryScreen"));
    setBackAction([this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });
    const ProductDetailStrings s(l10nOf(this));
    // One column under the title: the product's name, then its movements (or the loading or
    // empty state in their place).
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("historyContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    if (!m_productName.trimmed().isEmpty()) {
        auto *name = new QLabel(m_productName, content);
        name->setObjectName(QStringLiteral("productName"));
        name->setContentsMargins(0, 0, 0, 4);
        AppStyle::mark(name, AppStyle::Look::sectionTitle);
        column->addWidget(name);
    }
    m_stack = new QStackedWidget(content);
    // The order of the addWidget calls sets the page numbers used by rebuild and showsEmptyState:
    // 0 is the spinner, 1 the empty state and 2 the list.
    m_stack->addWidget(new KivoLoading(36, m_stack));
    m_stack->addWidget(
        new KivoEmptyState(KivoIcons::material(QStringLiteral("history"), QColor::fromRgba(KivoColors::muted), 48),
                           s.noMovements(), s.noMovementsText(), {}, {}, m_stack));
    m_model = new StockMovementListModel(this);
    m_list = movementList(m_model);
    m_stack->addWidget(m_list);
    column->addWidget(m_stack);
    kivoFitStackToShownPage(m_stack);
    column->addStretch();
    m_scroll->setWidget(new AdaptiveWidth(content, 640));
    setBody(m_scroll);
    retranslate();
    KivoPullToRefresh::attach(m_scroll, [this] {
        // The coroutine lambda captures nothing and takes the screen as a parameter. Parameters
        // are copied into the coroutine's frame, while captures would vanish with the temporary
        // lambda at the first suspension. The QPointer turns null if the screen is destroyed.
        [](QPointer<StockHistoryScreen> self) -> QCoro::Task<> {
            if (self)
                co_await self->load();
        }(this);
    });
    rebuild();
    // Starts the first load without waiting for it, as a constructor cannot await. The same
    // captureless form as for the refresh is needed here.
    [](QPointer<StockHistoryScreen> self) -> QCoro::Task<> {
        if (self)
            co_await self->load();
    }(this);
}

// load holds its own copy of this flag and tests it after its await, the point where the screen
// may have been destroyed.
StockHistoryScreen::~StockHistoryScreen()
{
    *m_alive = false;
}

void StockHistoryScreen::retranslate()
{
    setTitle(ProductDetailStrings(l10nOf(this)).remoteTitle());
}

// Shows the spinner, fetches the history and redraws. Each way out on a live screen sets m_loading
// to false and calls rebuild, otherwise the spinner would stay. The session must be set, as it is
// used without a check.
QCoro::Task<> StockHistoryScreen::load()
{
    std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    rebuild();
    const QString storeId = m_deps.session->storeId().value_or(QString());
    // Without a store there is nothing to ask for. The rows of an earlier load stay, and a message
    // gives the reason.
    if (storeId.isEmpty()) {
        m_loading = false;
        rebuild();
        kivoShowSnackBar(this, ProductDetailStrings(l10nOf(this)).noStore(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    // With no repository the screen settles quietly on what it holds, which is the empty state if
    // nothing was loaded before.
    if (!m_deps.inventory) {
        m_loading = false;
        rebuild();
        co_return;
    }
    // The local copy keeps the repository alive through the await, even if the screen and its
    // m_deps are destroyed while the request runs.
    std::shared_ptr<InventoryRepository> inventory = m_deps.inventory;
    const auto result = co_await inventory->getStockHistory(storeId, m_productId);
    // This test must come before any use of a member, because this may be dangling once the await
    // returns. The flag is read through the local copy, not through m_alive.
    if (!*alive)
        co_return;
    m_loading = false;
    // A failed load leaves m_history untouched, so after a failed refresh the earlier movements
    // are shown again with the error over them.
    if (!result) {
        rebuild();
        kivoShowSnackBar(this, failureText(result.error(), ProductDetailStrings(l10nOf(this))),
                         QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    m_history = *result;
    rebuild();
}

bool StockHistoryScreen::showsEmptyState() const
{
    return m_stack->currentIndex() == 1;
}

// Gives each row as title|time|change, taken from the list model, so it reflects the rows last
// built and not m_history itself.
QStringList StockHistoryScreen::entryTexts() const
{
    QStringList texts;
    for (const StockMovementRowLook &look : m_model->rows())
        texts << look.title + QLatin1Char('|') + look.time + QLatin1Char('|') + look.change;
    return texts;
}

// Gives "--" when the value is not a string or cannot be parsed as an ISO date. The form with
// milliseconds is tried first, then the plain one.
QString StockHistoryScreen::timeText(const QJsonValue &createdAt, bool french)
{
    if (!createdAt.isString())
        return QStringLiteral("--");
    QDateTime at = QDateTime::fromString(createdAt.toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(createdAt.toString(), Qt::ISODate);
    if (!at.isValid())
        return QStringLiteral("--");
    // Shown as written: the wall-clock time of the text, not moved to local time.
    const QDateTime shown(at.date(), at.time());
    return dateTimeText(shown, french);
}

// While loading, only the page changes and the model keeps its rows. An empty history clears the
// model too, so that entryTexts does not return old rows.
void StockHistoryScreen::rebuild()
{
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_history.isEmpty()) {
        m_stack->setCurrentIndex(1);
        m_model->setRows({});
        return;
    }
    const ProductDetailStrings s(l10nOf(this));
    QList<StockMovementRowLook> rows;
    rows.reserve(m_history.size());
    for (const QJsonObject &entry : m_history) {
        // JSON numbers are doubles. A missing or non-numeric amount becomes 0, and a fraction is
        // cut towards zero.
        const qint64 change = qint64(entry.value(QStringLiteral("changeAmount")).toDouble(0));
        const QJsonValue note = entry.value(QStringLiteral("note"));
        StockMovementRowLook look;
        // The server's entries carry no id of their own: the place in its list is the key.
        look.id = QString::number(rows.size());
        // Zero counts as an addition here: it gets the plus icon, the success colour and the text
        // "+0". The ledger screen treats zero differently.
        look.icon = change >= 0 ? QStringLiteral("add") : QStringLiteral("remove");
        look.iconColour = change >= 0 ? KivoColors::success : KivoColors::failure;
        look.badge = true;
        // Only a missing or non-string note falls back to the general title; an empty string is
        // kept as it is.
        look.title = note.isString() ? note.toString() : s.stockUpdate();
        look.time = timeText(entry.value(QStringLiteral("createdAt")), s.isFrench());
        look.change = change >= 0 ? QStringLiteral("+%1").arg(change) : QString::number(change);
        look.changeColour = look.iconColour;
        look.changePixels = 16;
        rows.append(look);
    }
    m_model->setRows(rows);
    m_stack->setCurrentIndex(2);
}

// ---- the local ledger -----------------------------------------------------------------------

StockLedgerScreen::StockLedgerScreen(Dependencies deps, QString productId, QString storeId, QString productName,
                                     QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_productId(std::move(productId)), m_storeId(std::move(storeId)),
      m_productName(std::move(productName))
{
    setObjectName(QStringLiteral("stockLedgerScreen"));
    setBackAction([this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });
    // One column under the title: the product, its count and its movements (a spinner in their
    // place while they load).
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ledgerContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(8);
    m_stack = new QStackedWidget(content);
    // Page 0 is the spinner and page 1 the rows. There is no page for the empty state, which
    // rebuild places in m_column above the list.
    m_stack->addWidget(new KivoLoading(36, m_stack));
    auto *rows = new QWidget(m_stack);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(8);
    // m_column holds what rebuild replaces each time: the heading, the count, the warning and the
    // empty state. The list sits beside it in rowsLayout, so clearing m_column leaves the list in
    // place.
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    rowsLayout->addLayout(m_column);
    m_model = new StockMovementListModel(this);
    m_list = movementList(m_model);
    rowsLayout->addWidget(m_list);
    m_stack->addWidget(rows);
    column->addWidget(m_stack);
    column->addStretch();
    scroll->setWidget(new AdaptiveWidth(content, 640));
    setBody(scroll);
    retranslate();
    load();
}

void StockLedgerScreen::retranslate()
{
    setTitle(ProductDetailStrings(l10nOf(this)).ledgerTitle());
}

// An unknown reason, or the empty string that rebuild passes for a null one, gets the general
// sync_alt icon. The table is static, so it is built once, on the first call.
QString StockLedgerScreen::reasonIcon(const QString &reason)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("sale"), QStringLiteral("point_of_sale")},
        {QStringLiteral("refund"), QStringLiteral("undo")},
        {QStringLiteral("intake"), QStringLiteral("move_to_inbox")},
        {QStringLiteral("swap_out"), QStringLiteral("swap_horiz")},
        {QStringLiteral("write_off"), QStringLiteral("remove_circle_outline")},
        {QStringLiteral("restock"), QStringLiteral("add_box")},
        {QStringLiteral("opening"), QStringLiteral("flag")},
    };
    return icons.value(reason, QStringLiteral("sync_alt"));
}

// Reads the movements, the ledger balance and the shelf count directly, with no await. Nothing
// here sets m_loading back to true, so a repeated load, such as after a correction, redraws
// without the spinner.
void StockLedgerScreen::load()
{
    if (!m_deps.stock) {
        m_loading = false;
        rebuild();
        return;
    }
    try {
        StockLedgerOps &stock = *m_deps.stock;
        m_movements = stock.stockMovementsFor(m_productId);
        m_balance = stock.ledgerBalance(m_productId);
        const auto product = stock.getProduct(m_productId);
        // A product that is not found counts as 0 on the shelf. If its ledger balance is not 0,
        // the mismatch warning appears.
        m_shelf = product ? product->quantity : 0;
    } catch (const std::exception &e) {
        // The error is only logged. The screen still leaves the spinner and shows what the fields
        // hold at that moment.
        qWarning().noquote() << "[StockLedger] not loaded:" << e.what();
    }
    m_loading = false;
    rebuild();
}

bool StockLedgerScreen::warningShown() const
{
    return m_warning != nullptr;
}

// Gives each row as title|change|time|note. The change comes before the time here, the other way
// round from entryTexts.
QStringList StockLedgerScreen::rowTexts() const
{
    QStringList texts;
    for (const StockMovementRowLook &look : m_model->rows())
        texts << look.title + QLatin1Char('|') + look.change + QLatin1Char('|') + look.time + QLatin1Char('|') +
                     look.note;
    return texts;
}

// Asks first, and changes nothing unless the answer is yes. The dialog answers later through a
// callback, so the screen is held by a QPointer and checked again before use.
void StockLedgerScreen::correct()
{
    const ProductDetailStrings s(l10nOf(this));
    QPointer<StockLedgerScreen> self = this;
    KivoConfirmDialog::ask(
        this, {s.correctTitle(), s.correctText(m_shelf, m_balance), s.cancel(), s.correctCount(), false},
        [self](bool yes) {
            if (!yes || !self || !self->m_deps.stock)
                return;
            try {
                self->m_deps.stock->rebuildStockFromLedger(self->m_storeId, self->m_productId);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[StockLedger] count not corrected:" << e.what();
                // A failed correction ends here: no success message, no reload, and the warning
                // stays as it was.
                return;
            }
            kivoShowSnackBar(self, ProductDetailStrings(l10nOf(self)).countCorrected(), KivoSnack::success);
            // Reads both figures again instead of assuming that they now agree. The warning goes
            // only if the new shelf count equals the new balance.
            self->load();
        });
}

// Builds the panel for a shelf count that differs from the ledger balance and puts both figures in
// its text. It also sets m_correct, so rebuild has to clear that pointer before calling this.
QWidget *StockLedgerScreen::buildWarning(QWidget *parent)
{
    const ProductDetailStrings s(l10nOf(this));
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("ledgerWarning"));
    AppStyle::mark(box, AppStyle::Look::warningPanel);
    auto *column = new QVBoxLayout(box);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(box);
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("warning"), QColor::fromRgba(KivoColors::warning), 20).pixmap(20, 20));
    auto *title = new QLabel(s.mismatchTitle(), box);
    title->setObjectName(QStringLiteral("warningTitle"));
    title->setWordWrap(true);
    AppStyle::mark(title, AppStyle::Look::cautionText);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    head->addWidget(icon);
    head->addWidget(title, 1);
    column->addLayout(head);
    auto *text = new QLabel(s.mismatchText(m_shelf, m_balance), box);
    text->setObjectName(QStringLiteral("warningText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto *button = new KivoButton(
        s.correctCount(), [this] { correct(); }, box);
    button->setObjectName(QStringLiteral("correctButton"));
    button->setOutlined(true);
    button->setColor(QColor::fromRgba(KivoColors::warningDark));
    column->addWidget(button);
    m_correct = button;
    return box;
}

void StockLedgerScreen::rebuild()
{
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(1);
    const ProductDetailStrings s(l10nOf(this));
    clearLayout(m_column, LayoutDetach::yes);
    // Both pointers refer to widgets of the layout just cleared. They must be null when no new
    // panel is made, as warningShown tests only for null.
    m_warning = nullptr;
    m_correct = nullptr;
    // Adding the list to rowsLayout made the rows widget its parent, so the new labels get that
    // same widget as theirs.
    QWidget *content = m_list->parentWidget();

    auto *heading = new QLabel(m_productName, content);
    heading->setObjectName(QStringLiteral("productName"));
    AppStyle::mark(heading, AppStyle::Look::heading);
    m_column->addWidget(heading);
    auto *now = new QLabel(s.inStockNow(m_shelf), content);
    now->setObjectName(QStringLiteral("inStockNow"));
    m_column->addWidget(now);
    // Any difference shows the panel, in either direction: a shelf of 5 against a balance of 3, or
    // of 3 against 5.
    if (m_shelf != m_balance) {
        m_warning = buildWarning(content);
        m_column->addWidget(m_warning);
    }
    if (m_movements.isEmpty()) {
        m_column->addWidget(
            new KivoEmptyState(KivoIcons::material(QStringLiteral("history"), QColor::fromRgba(KivoColors::muted), 48),
                               s.noMovements(), s.noMovementsText(), {}, {}, content));
    }

    QList<StockMovementRowLook> rows;
    rows.reserve(m_movements.size());
    for (const QVariantMap &m : m_movements) {
        const QVariant reasonValue = m.value(QStringLiteral("reason"));
        const QString reason = reasonValue.isValid() && !reasonValue.isNull() ? reasonValue.toString() : QString();
        const qint64 delta = wholeOf(m.value(QStringLiteral("delta")));
        const QVariant created = m.value(QStringLiteral("created_at"));
        const QVariant noteValue = m.value(QStringLiteral("note"));
        StockMovementRowLook look;
        look.id = m.value(QStringLiteral("id")).toString();
        look.icon = reasonIcon(reason);
        look.iconColour = KivoColors::muted;
        look.title = s.reasonLabel(reason);
        // created_at holds milliseconds since the epoch, shown in local time, unlike the server
        // history. Reading it as a double loses nothing, since doubles hold whole numbers exactly
        // up to 2^53. A missing value leaves the time empty.
        if (created.isValid() && !created.isNull())
            look.time =
                dateTimeText(QDateTime::fromMSecsSinceEpoch(qint64(created.toDouble())).toLocalTime(), s.isFrench());
        look.note = noteValue.isValid() && !noteValue.isNull() ? noteValue.toString().trimmed() : QString();
        // Only a gain gets a plus sign and the success colour. A delta of 0 shows as "0" in the
        // failure colour, and a negative one brings its own minus sign.
        look.change = delta > 0 ? QStringLiteral("+%1").arg(delta) : QString::number(delta);
        look.changeColour = delta > 0 ? KivoColors::success : KivoColors::failure;
        rows.append(look);
    }
    // Runs for an empty ledger too, where it clears the rows of an earlier load from under the
    // empty state.
    m_model->setRows(rows);
}
