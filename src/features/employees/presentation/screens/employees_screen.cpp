/*
 * Shows one store's team as a stack of four pages and lets render() pick the page from the cubit's
 * state. User actions start coroutines on the cubit, and a new state comes back through
 * stateChanged, which calls render() again. The cards are a cache of the last list: m_shownMembers
 * and m_cardsStale decide whether they are rebuilt, so code that changes the language, theme or
 * store must set m_cardsStale first. Coroutines and dialog callbacks hold a QPointer to the
 * screen, because it can be destroyed while they wait.
 */
#include "features/employees/presentation/screens/employees_screen.h"

#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/currency.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_confirm_dialog.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/shimmer_loading.h"
#include "features/employees/presentation/bloc/employee_cubit.h"
#include "features/employees/presentation/employees_strings.h"
#include "features/employees/presentation/widgets/team_widgets.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A member's name for the temporary-PIN sheet: the full name, else the e-mail, else nothing.
QString sheetName(const EmployeeModel &m)
{
    if (m.fullName && !m.fullName->isEmpty())
        return *m.fullName;
    return m.email.value_or(QString());
}

} // namespace

// The cubit and the pages must exist before render(), which reads both without a check. Without a
// store id nothing is loaded here; onStoreState() starts the first load once the session has one.
EmployeesScreen::EmployeesScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("employeesScreen"));
    if (m_deps.session)
        m_storeId = m_deps.session->storeId().value_or(QString());
    // Starting equal to m_storeId makes a first Session::changed for the same store do nothing.
    m_lastStoreSeen = m_storeId;
    m_cubit = new EmployeeCubit(m_deps.repository, m_storeId, this);
    buildUi();
    connect(m_cubit, &StateHolderBase::stateChanged, this, &EmployeesScreen::render);
    if (m_deps.session)
        connect(m_deps.session.get(), &Session::changed, this, &EmployeesScreen::onStoreState);
    // Cards take their colours when they are built, so a theme change has to rebuild them even
    // though the members are the same.
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        applyTheme();
        m_cardsStale = true;
        render();
    });
    render();
    if (!m_storeId.isEmpty())
        reload();
}

InviteEmployeeSheet *EmployeesScreen::inviteSheet() const
{
    return m_inviteSheet.data();
}

EmployeesScreen::~EmployeesScreen() = default;

void EmployeesScreen::buildUi()
{
    const EmployeesStrings s(l10nOf(this));
    m_title = titleLabel();
    setBackAction([this] {
        if (m_deps.navigator)
            m_deps.navigator->back(this);
    });

    m_stack = new QStackedWidget;
    setBody(m_stack);

    m_placeholder = new ListTileShimmer(6, m_stack);
    m_placeholder->setObjectName(QStringLiteral("teamPlaceholder"));
    m_stack->addWidget(m_placeholder);

    m_errorPage = new QWidget(m_stack);
    auto *error = new QVBoxLayout(m_errorPage);
    error->setContentsMargins(32, 32, 32, 32);
    error->setSpacing(16);
    error->addStretch(1);
    auto *icon = new QLabel(m_errorPage);
    icon->setObjectName(QStringLiteral("offlineIcon"));
    icon->setPixmap(
        KivoIcons::material(QStringLiteral("wifi_off"), QColor::fromRgba(KivoColors::muted), 48).pixmap(48, 48));
    icon->setFixedSize(48, 48);
    m_offlineIcon = icon;
    error->addWidget(icon, 0, Qt::AlignHCenter);
    m_errorText = new QLabel(m_errorPage);
    m_errorText->setObjectName(QStringLiteral("offlineText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    error->addWidget(m_errorText);
    m_retry = new KivoButton(
        QString(), [this] { reload(); }, m_errorPage);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setButtonWidth(140);
    error->addWidget(m_retry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    m_stack->addWidget(m_errorPage);

    m_emptyPage = new QWidget(m_stack);
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    m_empty = new KivoEmptyState(
        KivoIcons::material(QStringLiteral("people_outline"), QColor::fromRgba(KivoColors::accent), 48),
        s.noEmployees(), s.inviteFirst(), s.inviteEmployee(), [this] { showInviteSheet(); }, m_emptyPage);
    emptyLayout->addWidget(m_empty);
    m_stack->addWidget(m_emptyPage);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("teamList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget(m_scroll);
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(m_listContent);
    KivoPullToRefresh::attach(m_scroll, [this] { reload(); });
    m_stack->addWidget(m_scroll);

    // The parent is the screen and not m_stack, so the button belongs to no page and stays when
    // pages switch. No layout places it; placeInviteButton() does.
    m_invite = new KivoButton(QString(), {}, this);
    m_invite->setObjectName(QStringLiteral("inviteEmployee"));
    m_invite->setIcon(KivoIcons::material(QStringLiteral("person_add"), QColor::fromRgba(KivoColors::white)));
    m_invite->setButtonWidth(230);
    m_invite->setOnPressed([this] {
        KivoHaptics::mediumImpact();
        showInviteSheet();
    });
    // applyTexts() and applyTheme() use the widgets made above without null checks, so they come
    // last.
    applyTexts();
    applyTheme();
    placeInviteButton();
}

// Cards are not touched here: they hold their own texts, so a language change must also mark them
// stale. The empty state may have no subtitle or button, hence the two checks.
void EmployeesScreen::applyTexts()
{
    const EmployeesStrings s(l10nOf(this));
    m_title->setText(s.employees());
    m_invite->setLabel(s.inviteEmployee());
    m_errorText->setText(s.offline());
    m_retry->setLabel(s.retry());
    m_empty->titleLabel()->setText(s.noEmployees());
    if (m_empty->subtitleLabel())
        m_empty->subtitleLabel()->setText(s.inviteFirst());
    if (m_empty->actionButton())
        m_empty->actionButton()->setLabel(s.inviteEmployee());
}

void EmployeesScreen::applyTheme()
{
    TeamLook::style(m_title, AppTextStyles::heading3().font(), TeamLook::text(this));
    TeamLook::style(m_errorText, AppTextStyles::bodyMedium().font(), TeamLook::muted(this));
}

QString EmployeesScreen::titleText() const
{
    return m_title->text();
}

void EmployeesScreen::changeEvent(QEvent *event)
{
    KivoPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_title) {
        applyTexts();
        m_cardsStale = true;
        render();
    }
}

void EmployeesScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeInviteButton();
}

void EmployeesScreen::placeInviteButton()
{
    if (!m_invite)
        return;
    const QSize hint = m_invite->sizeHint();
    const QRect content = KivoPage::contentRect(this);
    // The width leaves 48 pixels of the content free but stays between 120 and 230: a content
    // width of 400 gives 230, 250 gives 202, and 150 gives 120 because 102 is below the minimum.
    const int w = qMin(230, qMax(120, content.width() - 48));
    KivoPage::placeFloating(this, m_invite, {w, hint.height()});
}

EmployeesScreen::Body EmployeesScreen::body() const
{
    QWidget *page = m_stack->currentWidget();
    if (page == m_placeholder)
        return Body::placeholder;
    if (page == m_errorPage)
        return Body::error;
    if (page == m_scroll)
        return Body::list;
    return Body::empty;
}

// Skips cards already deleted. The cards of the last list stay alive while another page is in
// front, so a non-empty result does not mean the list is showing; body() tells that.
QList<EmployeeCard *> EmployeesScreen::cards() const
{
    QList<EmployeeCard *> out;
    for (const QPointer<EmployeeCard> &c : m_cards) {
        if (c)
            out << c;
    }
    return out;
}

EmployeeCard *EmployeesScreen::cardFor(const QString &employeeId) const
{
    for (EmployeeCard *c : cards()) {
        if (c->member().id == employeeId)
            return c;
    }
    return nullptr;
}

KivoCurrency EmployeesScreen::currency() const
{
    std::optional<QString> code;
    if (m_deps.session) {
        if (const auto store = sessionStore(m_deps.session))
            code = store->currency;
    }
    return KivoCurrency::forCode(code);
}

void EmployeesScreen::render()
{
    const EmployeeState &state = m_cubit->state();
    if (state.is<EmployeeLoading>()) {
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    if (state.is<EmployeeError>()) {
        // Compared before the page is switched, so the icon's entrance plays only on arrival at
        // the error page and not on a repeated render() while it is already there.
        const bool entering = m_stack->currentWidget() != m_errorPage;
        m_stack->setCurrentWidget(m_errorPage);
        if (entering) {
            KivoEntrance grow;
            grow.durationMs = 280;
            grow.fromScale = 0.6;
            grow.curve = KivoCurves::elasticOut();
            playKivoEntrance(m_offlineIcon, grow);
        }
        return;
    }
    const QList<EmployeeModel> members = state.currentList();
    // Returns with the old cards and m_shownMembers untouched: if the same list comes back later,
    // the cards are reused.
    if (members.isEmpty()) {
        m_stack->setCurrentWidget(m_emptyPage);
        return;
    }
    // The cards are made again only when the list changed (or the texts or the theme did).
    if (m_cardsStale || m_shownMembers != members) {
        // deleteLater() waits for the event loop, since a card's own signal may still be on the
        // call stack; hide() takes the card off the screen at once.
        for (const QPointer<EmployeeCard> &c : std::as_const(m_cards)) {
            if (c) {
                c->hide();
                c->deleteLater();
            }
        }
        m_cards.clear();
        // The layout holds items for the cards plus the spacing and the stretch at the end.
        // Deleting an item does not delete the widget it points to, so the cards are still left to
        // deleteLater().
        while (QLayoutItem *item = m_listLayout->takeAt(0))
            delete item;
        const KivoCurrency money = currency();
        for (const EmployeeModel &member : members) {
            EmployeeCard::Actions actions;
            // Each action runs after the click that asked for it: it may rebuild the cards.
            auto later = [this](std::function<void()> f) {
                // Queued on the screen, so the call is dropped if the screen is destroyed first.
                // The member is captured by value, as the card and m_shownMembers may both be
                // replaced before it runs.
                return [this, f] { QMetaObject::invokeMethod(this, f, Qt::QueuedConnection); };
            };
            actions.open = later([this, member] { openMember(member); });
            actions.manage = later([this, member] { openMember(member); });
            actions.remove = later([this, member] { confirmRemove(member); });
            actions.resend = later([this, member] { Guarded::startDetached(resendInvite(member)); });
            auto *card = new EmployeeCard(member, money, actions, m_listContent);
            card->setObjectName(QStringLiteral("member_") + member.id);
            m_listLayout->addWidget(card);
            m_cards << card;
        }
        m_listLayout->addSpacing(96); // room for the floating button
        m_listLayout->addStretch(1);
        m_shownMembers = members;
        m_cardsStale = false;
    }
    m_listLayout->setContentsMargins(16, 8, 16, 8);
    m_stack->setCurrentWidget(m_scroll);
}

// Connected only when there is a session, so m_deps.session is not checked. A session that loses
// its store keeps the old team on screen: going from A to none and back to A reloads nothing,
// while A to none to B loads B.
void EmployeesScreen::onStoreState()
{
    const QString id = m_deps.session->storeId().value_or(QString());
    if (id == m_lastStoreSeen)
        return;
    m_lastStoreSeen = id;
    if (id.isEmpty() || id == m_storeId)
        return;
    // The cubit must have the new id before reload(). The cards are marked stale because they were
    // built with the old store's currency, so they must go even if the new list compares equal.
    m_storeId = id;
    m_cubit->setStoreId(id);
    m_cardsStale = true;
    reload();
}

void EmployeesScreen::reload()
{
    Guarded::startDetached(m_cubit->loadEmployees());
}

void EmployeesScreen::showInviteSheet()
{
    if (m_inviteSheet)
        return;
    auto *sheet = new InviteEmployeeSheet(this);
    m_inviteSheet = sheet;
    // The values are read while the sheet is alive and passed by value, because invite() may still
    // be waiting when the sheet is gone.
    connect(sheet, &KivoSheetContent::finished, this, [this, sheet](bool accepted) {
        if (!accepted)
            return;
        Guarded::startDetached(invite(sheet->email(), sheet->name()));
    });
    sheet->open(this);
}

// Ends in one of three ways: no result shows a failure, a sent e-mail shows only a success
// message, and an unsent one shows a warning and then the sheet with the PIN.
QCoro::Task<> EmployeesScreen::invite(QString email, QString fullName)
{
    QPointer<EmployeesScreen> self(this);
    const auto result = co_await m_cubit->inviteEmployee(email, fullName);
    // The screen may have been destroyed during the await; without this check the lines below
    // would use a dead object.
    if (!self)
        co_return;
    const EmployeesStrings s(l10nOf(this));
    if (!result) {
        kivoShowSnackBar(this, s.inviteFailed(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (result->emailSent) {
        kivoShowSnackBar(this, s.invitationSent(), QColor::fromRgba(KivoColors::success));
        co_return;
    }
    kivoShowSnackBar(this, s.emailNotSent(), QColor::fromRgba(KivoColors::warning));
    co_await showTempPin(this, false, fullName, result->tempPin);
}

// Takes the member by value because the card it came from can be rebuilt during the await. Unlike
// invite(), it goes on to the PIN sheet whether or not the e-mail was sent; emailSent only decides
// the warning in it.
QCoro::Task<> EmployeesScreen::resendInvite(EmployeeModel member)
{
    KivoHaptics::mediumImpact();
    QPointer<EmployeesScreen> self(this);
    const auto result = co_await m_cubit->resendInvite(member.id);
    if (!self)
        co_return;
    const EmployeesStrings s(l10nOf(this));
    if (!result) {
        kivoShowSnackBar(this, s.inviteFailed(), QColor::fromRgba(KivoColors::failure));
        co_return;
    }
    if (result->emailSent)
        kivoShowSnackBar(this, s.invitationSent(), QColor::fromRgba(KivoColors::success));
    else
        kivoShowSnackBar(this, s.emailNotSent(), QColor::fromRgba(KivoColors::failure));
    reload();
    co_await showTempPin(this, result->emailSent, sheetName(member), result->tempPin);
}

void EmployeesScreen::confirmRemove(const EmployeeModel &member)
{
    KivoHaptics::lightImpact();
    const EmployeesStrings s(l10nOf(this));
    QPointer<EmployeesScreen> self(this);
    auto *dialog =
        KivoConfirmDialog::ask(this, {s.removeEmployee(), s.removeQuestion(), s.cancel(), s.removeEmployee(), true},
                               [self, member](bool confirmed) {
                                   if (self && confirmed)
                                       Guarded::startDetached(self->removeMember(member));
                               });
    dialog->setObjectName(QStringLiteral("removeEmployeeDialog"));
}

QCoro::Task<> EmployeesScreen::removeMember(EmployeeModel member)
{
    QPointer<EmployeesScreen> self(this);
    KivoHaptics::mediumImpact();
    const bool removed = co_await m_cubit->removeEmployee(member.id);
    if (!self || removed)
        co_return;
    kivoShowSnackBar(this, EmployeesStrings(l10nOf(this)).failedToRemove(member.fullName.value_or(QString())),
                     QColor::fromRgba(KivoColors::failure));
}

// Does nothing without a navigator. The result is read as a bool, so an invalid QVariant gives
// false and causes no reload.
void EmployeesScreen::openMember(const EmployeeModel &member)
{
    if (!m_deps.navigator)
        return;
    QPointer<EmployeesScreen> self(this);
    m_deps.navigator->open(this, EmployeeRoute{member}, [self](const QVariant &result) {
        if (self && result.toBool())
            self->reload();
    });
}
