/*
 * Shows the current store's services as searchable cards, with actions to add, edit and delete
 * them. The constructor builds the widgets, fills in the texts and starts the first load; load()
 * then sets m_loading, m_error and m_services, and refresh() turns these and m_query into one page
 * of the stack through body(). The cards are not updated in place: rebuildCards() discards them
 * and makes new ones whenever the data, query, language, theme or currency calls for it. Saving in
 * the form or deleting a service does not touch m_services directly but loads the catalogue again.
 */
#include "features/services/presentation/screens/services_screen.h"

#include "core/error/guarded.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/currency.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/shimmer_loading.h"
#include "features/services/data/repositories/service_repository.h"
#include "features/services/presentation/screens/add_service_screen.h"
#include "features/services/presentation/services_strings.h"
#include "features/services/presentation/services_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Shared by the search row, the list and the floating button, so their outer edges line up.
constexpr int kPageSide = 16;

QColor grey()
{
    return QColor::fromRgba(KivoColors::muted);
}

} // namespace

// ---- the centred message ------------------------------------------------------------------

ServicesCenteredMessage::ServicesCenteredMessage(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(0);
    // One part of the spare height goes above the content and two parts below, so the message sits
    // a little above the middle: of 300 spare pixels, 100 are above and 200 below.
    column->addStretch(1);
    m_glyph = new ServicesGlyph(QString(), 44, grey(), this);
    column->addWidget(m_glyph, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("messageTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(6);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("messageSubtitle"));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    column->addSpacing(16);
    m_button = new KivoButton(QString(), {}, this);
    m_button->setObjectName(QStringLiteral("messageAction"));
    m_button->setOutlined(true);
    m_button->setColor(QColor::fromRgba(KivoColors::accent));
    m_button->setButtonWidth(180);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(2);
}

// Replaces the whole content, so one widget can be reused on each refresh. What is left out is
// hidden and not kept from the previous call: an empty subtitle hides its label, and a missing
// label or action hides the button and clears its handler.
void ServicesCenteredMessage::set(const QString &icon, const QString &title, const QString &subtitle,
                                  const QString &action, std::function<void()> onAction)
{
    // m_glyph is declared as a plain QWidget, but the constructor always puts a ServicesGlyph
    // there, which this cast relies on.
    static_cast<ServicesGlyph *>(m_glyph)->setName(icon);
    m_title->setText(title);
    applyServicesTextStyle(m_title, AppTextStyles::heading4());
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    applyServicesTextStyle(m_subtitle, AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)));
    // Decided before onAction is moved from below, since a moved-from function could no longer be
    // tested reliably.
    const bool withButton = !action.isEmpty() && onAction;
    m_button->setLabel(action);
    m_button->setOnPressed(withButton ? std::move(onAction) : std::function<void()>());
    m_button->setVisible(withButton);
}

QString ServicesCenteredMessage::title() const
{
    return m_title->text();
}

QString ServicesCenteredMessage::subtitle() const
{
    // isVisibleTo() asks whether the label itself was hidden by set(). isVisible() would also be
    // false whenever this message is not the page on screen, and the text would then seem empty.
    return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString();
}

// ---- one card -----------------------------------------------------------------------------

ServiceCard::ServiceCard(const StoreServiceModel &service, const ServicesStrings &texts, const QString &price,
                         QWidget *parent)
    : QWidget(parent), m_service(service)
{
    // The service's id makes the name distinct per card, so a given card can be found by object
    // name.
    setObjectName(QStringLiteral("serviceCard_") + service.id);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    m_name = new QLabel(service.name, this);
    m_name->setObjectName(QStringLiteral("serviceName"));
    m_name->setWordWrap(true);
    applyServicesTextStyle(m_name, AppTextStyles::heading4());
    text->addWidget(m_name);
    m_detail = new QLabel(detailText(service, texts), this);
    m_detail->setObjectName(QStringLiteral("serviceDetail"));
    applyServicesTextStyle(m_detail, AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)));
    m_detail->setVisible(!m_detail->text().isEmpty());
    text->addWidget(m_detail);
    row->addLayout(text, 1);

    // The caller passes the price already formatted, but the number decides whether it is used: 0
    // or less shows the "on request" text in the quieter style instead.
    m_price = new QLabel(service.price > 0 ? price : texts.priceOnRequest(), this);
    m_price->setObjectName(QStringLiteral("servicePrice"));
    applyServicesTextStyle(m_price, service.price > 0
                                        ? AppTextStyles::label(QColor::fromRgba(KivoColors::accent))
                                        : AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)));
    row->addWidget(m_price, 0, Qt::AlignVCenter);

    auto *remove = new KivoPressable(new ServicesGlyph(QStringLiteral("delete_outline"), 22, grey()), this);
    remove->setObjectName(QStringLiteral("deleteService"));
    remove->setToolTip(texts.deleteAction());
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFixedSize(36, 36);
    // Only reports the wish to delete. The screen connects this signal to confirmDelete(), so the
    // card needs no access to the repository.
    remove->setOnTap([this] { emit deleteRequested(); });
    m_delete = remove;
    row->addWidget(remove, 0, Qt::AlignVCenter);
}

// Joins only the parts that are present, so no separator is left dangling: a category "Hair" with
// 30 minutes gives two parts around one dot, and 30 minutes alone gives just that part. An empty
// category counts as unset, while a duration counts as soon as it has a value.
QString ServiceCard::detailText(const StoreServiceModel &service, const ServicesStrings &texts)
{
    QStringList parts;
    if (service.category && !service.category->isEmpty())
        parts << *service.category;
    if (service.durationMinutes)
        parts << texts.minutes(*service.durationMinutes);
    return parts.join(QStringLiteral(" · "));
}

// ---- the screen ---------------------------------------------------------------------------

ServicesScreen::ServicesScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("servicesScreen"));
    setBackAction([this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });
    // The order matters: retranslate() returns at once until buildUi() has made the button, and
    // load() calls refresh(), which needs all the pages of the stack.
    buildUi();
    retranslate();
    // A card takes its text styles and its formatted price when it is constructed, so a change of
    // theme or currency needs new cards.
    WidgetChange::watch(this, WidgetChange::theme, [this] { rebuildCards(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuildCards(); });
    startLoad();
}

ServicesScreen::~ServicesScreen() = default;

void ServicesScreen::buildUi()
{
    auto *page = new QWidget;
    auto *root = new QVBoxLayout(page);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The search.
    auto *searchRow = new QWidget(page);
    auto *searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(kPageSide, 4, kPageSide, 12);
    m_search = new KivoTextField({}, searchRow);
    m_search->setObjectName(QStringLiteral("searchServices"));
    connect(m_search, &KivoTextField::textChanged, this, [this](const QString &text) {
        // Trimmed here once, so a query of only spaces is empty and shows every service.
        m_query = text.trimmed();
        refresh();
    });
    // The list follows the text as it is typed: Return in the search ends it there and presses
    // no button of the page (the floating "Add service" is not the search's action).
    connect(m_search, &KivoTextField::submitted, this, [] {});
    searchLayout->addWidget(m_search);
    root->addWidget(searchRow);

    // The body.
    m_states = new QStackedWidget(page);
    m_placeholder = new ListTileShimmer(6, m_states);
    m_placeholder->setObjectName(QStringLiteral("servicesLoading"));
    m_errorPage = new ServicesCenteredMessage(m_states);
    m_errorPage->setObjectName(QStringLiteral("servicesError"));
    m_emptyPage = new ServicesCenteredMessage(m_states);
    m_emptyPage->setObjectName(QStringLiteral("servicesEmpty"));
    m_scroll = new QScrollArea(m_states);
    m_scroll->setObjectName(QStringLiteral("servicesList"));
    // The list widget follows the viewport's size, so long names wrap instead of needing the
    // horizontal bar switched off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("servicesListContent"));
    // The page's colour behind the list, in the current theme, from the application style.
    AppStyle::mark(m_scroll, AppStyle::Look::page);
    AppStyle::mark(m_list, AppStyle::Look::page);
    m_listLayout = new QVBoxLayout(m_list);
    // The bottom margin lets the last card scroll clear of the floating button.
    m_listLayout->setContentsMargins(kPageSide, 0, kPageSide, kRoomForAddButton);
    m_listLayout->setSpacing(0);
    // This stretch stays the last item of the layout for good: it pushes the cards to the top, and
    // rebuildCards() counts on it being there.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_list);
    KivoPullToRefresh::attach(m_scroll, [this] { startLoad(); });
    m_states->addWidget(m_placeholder);
    m_states->addWidget(m_errorPage);
    m_states->addWidget(m_emptyPage);
    m_states->addWidget(m_scroll);
    root->addWidget(m_states, 1);
    setBody(page);

    // The floating "Add service".
    m_add = new KivoButton(
        QString(), [this] { openEditor(std::nullopt); }, this);
    m_add->setObjectName(QStringLiteral("addService"));
    m_add->setColor(QColor::fromRgba(KivoColors::accent));
    m_add->setIcon(servicesIcon(QStringLiteral("add"), Qt::white));
    m_add->raise();
}

// Sets the texts again in the current language. The button is placed again because its width
// follows its label, and the cards are made anew because their texts are fixed at construction.
void ServicesScreen::retranslate()
{
    if (!m_add)
        return;
    const ServicesStrings s = ServicesStrings::of(this);
    setTitle(s.catalogTitle());
    m_search->setHint(s.searchHint());
    m_add->setLabel(s.addService());
    m_add->setButtonWidth(m_add->fontMetrics().horizontalAdvance(s.addService()) + 88);
    placeAddButton();
    rebuildCards();
    refresh();
}

std::optional<StoreModel> ServicesScreen::currentStore() const
{
    return m_deps.session->store();
}

// The first state that applies wins. Loading comes before the error and the services, so a reload
// shows the placeholder even when older services are still held, and an error hides them too. A
// query that matches nothing counts as empty, just like a catalogue without services.
ServicesScreen::Body ServicesScreen::body() const
{
    if (m_loading)
        return Body::loading;
    if (m_error)
        return Body::error;
    if (visibleServices().isEmpty())
        return Body::empty;
    return Body::list;
}

// Matches the name alone, not the category, at any position and ignoring case: the query "CUT"
// finds "Haircut". It is static and reads no member, so the result depends only on its arguments.
QList<StoreServiceModel> ServicesScreen::visible(const QList<StoreServiceModel> &services, const QString &query)
{
    if (query.isEmpty())
        return services;
    const QString needle = query.toLower();
    QList<StoreServiceModel> out;
    for (const StoreServiceModel &service : services)
        if (service.name.toLower().contains(needle))
            out.append(service);
    return out;
}

// Must be called after each change to m_loading, m_error, m_services or m_query, as nothing else
// switches the page shown. Cards are made only in the list state, before that page comes to the
// front.
void ServicesScreen::refresh()
{
    const ServicesStrings s = ServicesStrings::of(this);
    switch (body()) {
    case Body::loading:
        m_states->setCurrentWidget(m_placeholder);
        break;
    case Body::error:
        // Retry runs the same load as the pull gesture; load() clears the error first, so the
        // message gives way to the placeholder.
        m_errorPage->set(QStringLiteral("error_outline"), m_error.value_or(QString()), {}, s.retry(),
                         [this] { startLoad(); });
        m_states->setCurrentWidget(m_errorPage);
        break;
    case Body::empty:
        m_emptyPage->set(QStringLiteral("design_services"), s.emptyTitle(), s.emptyLine());
        m_states->setCurrentWidget(m_emptyPage);
        break;
    case Body::list:
        rebuildCards();
        m_states->setCurrentWidget(m_scroll);
        break;
    }
}

QList<ServiceCard *> ServicesScreen::cards() const
{
    return m_list->findChildren<ServiceCard *>();
}

// Compares service ids and gives null when no card has this one, which includes services filtered
// out by the search.
ServiceCard *ServicesScreen::card(const QString &serviceId) const
{
    for (ServiceCard *c : cards())
        if (c->service().id == serviceId)
            return c;
    return nullptr;
}

void ServicesScreen::rebuildCards()
{
    // The cards of the services in view, in their order.
    while (m_listLayout->count() > 1) {
        QLayoutItem *item = m_listLayout->takeAt(0);
        // takeAt() hands the layout item to the caller, so it is deleted here, while its widget is
        // destroyed later, when control is back in the event loop.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // While loading or after an error the list stays empty, so cards from an earlier load are not
    // left behind the other pages.
    if (m_loading || m_error)
        return;
    const ServicesStrings s = ServicesStrings::of(this);
    const KivoCurrency currency = m_deps.session->currency();
    int position = 0;
    for (const StoreServiceModel &service : visibleServices()) {
        auto *card = new ServiceCard(service, s, currency.format(service.price));
        // The handlers hold their own copy of the service, because m_services can be replaced
        // while this card is still alive.
        auto *item = new KivoListItem(
            card, [this, service] { openEditor(service); }, m_list);
        item->setObjectName(QStringLiteral("serviceItem_") + service.id);
        connect(card, &ServiceCard::deleteRequested, this, [this, service] { confirmDelete(service); });
        // Inserting at a rising position keeps the catalogue's order and leaves the stretch last:
        // two cards land at 0 and 1, and the stretch moves to 2.
        m_listLayout->insertWidget(position++, item);
    }
}

// Lets ordinary handlers, such as the retry button or the pull gesture, start the coroutine
// without waiting for it. Overlapping loads are allowed; load() sorts out which answer counts.
void ServicesScreen::startLoad()
{
    Guarded::startDetached(load());
}

// Loads in two halves around the co_await: the first shows the placeholder, the second the answer.
// The user can leave the page or start another load in between, so no member may be used after the
// wait until the check that follows it has passed.
QCoro::Task<> ServicesScreen::load()
{
    const std::optional<StoreModel> store = currentStore();
    // Counted up before the store is checked, so a load that finds no store also outdates one
    // still waiting. Example: load 1 waits, a pull starts load 2 and m_generation becomes 2; when
    // the answer to load 1 arrives, 1 differs from 2 and it is dropped.
    const quint64 generation = ++m_generation;
    if (!store) {
        // m_loading starts out true, so without this line a screen without a store would show the
        // placeholder forever.
        m_loading = false;
        m_error = ServicesStrings::of(this).failedToLoad();
        refresh();
        emit loaded();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    refresh();
    QPointer<ServicesScreen> self = this;
    // The local copy of the shared pointer keeps the repository alive during the wait, even if the
    // screen and its m_deps are destroyed.
    std::shared_ptr<ServiceRepository> repository = m_deps.services;
    const auto result = co_await repository->getServices(store->id);
    // Only the answer to the latest load is shown, and only while the screen is.
    if (!self || generation != self->m_generation)
        co_return;
    m_loading = false;
    // On failure m_services keeps the earlier list, which stays out of sight because body() puts
    // the error first.
    if (!result)
        m_error = failureText(result.error(), ServicesStrings::of(this));
    else
        m_services = *result;
    refresh();
    emit loaded();
}

// Without a service the form starts a new one, otherwise it edits a copy of the given one. The
// page's result decides what follows: only true loads the catalogue again, so leaving without
// saving keeps the list as it is.
void ServicesScreen::openEditor(const std::optional<StoreServiceModel> &service)
{
    if (!m_deps.navigator)
        return;
    AddServiceScreen::Dependencies deps{m_deps.services, m_deps.session, m_deps.navigator};
    QPointer<ServicesScreen> self = this;
    m_deps.navigator->openPage(
        this, QStringLiteral("AddServiceScreen"),
        [deps, service]() -> QWidget * { return new AddServiceScreen(deps, service); },
        [self](const QVariant &result) {
            if (self && result.toBool())
                self->startLoad();
        });
}

// The answer comes later through the callback, so it holds a copy of the service and a QPointer to
// the screen. The card that asked may have been rebuilt by then, and the screen may be gone.
void ServicesScreen::confirmDelete(const StoreServiceModel &service)
{
    const ServicesStrings s = ServicesStrings::of(this);
    QPointer<ServicesScreen> self = this;
    auto *dialog = KivoConfirmDialog::ask(
        this, {s.deleteTitle(), s.deleteMessage(), s.cancel(), s.deleteAction(), true}, [self, service](bool yes) {
            if (yes && self)
                self->deleteService(service);
        });
    dialog->setObjectName(QStringLiteral("deleteServiceDialog"));
}

// Runs after the confirmation and does nothing without a current store. A failure only shows its
// message and leaves the cards alone; a success loads the catalogue again, so the card disappears
// with the new answer.
void ServicesScreen::deleteService(const StoreServiceModel &service)
{
    const std::optional<StoreModel> store = currentStore();
    if (!store)
        return;
    const auto result = m_deps.services->deleteService(store->id, service.id);
    if (!result) {
        kivoShowSnackBar(this, failureText(result.error(), ServicesStrings::of(this)),
                         QColor::fromRgba(KivoColors::failure));
        return;
    }
    kivoShowSnackBar(this, ServicesStrings::of(this).deleted(), KivoSnack::success);
    startLoad();
}

void ServicesScreen::placeAddButton()
{
    if (!m_add)
        return;
    const QSize size = m_add->sizeHint();
    // QRect::right() is the last pixel inside, one less than left plus width. For a content area
    // from 0 that is 400 wide it gives 399, so 1 is added; a button 150 wide then starts at 400 -
    // 150 - 16 = 234 and leaves a margin of 16.
    const int right = KivoPage::contentRect(this).right() + 1;
    m_add->setGeometry(right - size.width() - kPageSide, height() - size.height() - kPageSide, size.width(),
                       size.height());
    // Raised each time it is placed, so the page body, a sibling widget, does not cover it.
    m_add->raise();
}

// The button is in no layout, so nothing else moves it when the page changes size. The base class
// goes first, so the content area is measured after its own handling of the resize.
void ServicesScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeAddButton();
}
