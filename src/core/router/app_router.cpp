/*
 * Keeps a stack of pages for the application window, changes it on request and animates some of
 * the changes. A location is stripped of its query, passed through the guard and matched against
 * the route table; the resulting pages are built as child widgets, and placeTop then shows the
 * last one. go replaces the stack but keeps the pages both stacks share from the bottom, push and
 * pushScreen add one page, and pop removes one. They end a running transition before touching
 * m_pages, since its closing step works on that list. While suspended, the stack holds routes
 * without widgets.
 */
#include "core/router/app_router.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/desktop_chrome.h"
#include "core/widgets/friendly_error.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_page_transition.h"
#include "l10n/app_localizations.h"
#include "l10n/common_strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The leading slash yields an empty first segment: "/inventory/42" gives "", "inventory" and "42".
// Relative child patterns have none, so their segments line up with what follows the parent's part
// of the path.
QStringList segmentsOf(const QString &path)
{
    return path.split(QLatin1Char('/'));
}

// Matches `segments` from `from` against `pattern` (relative segments); fills params.
bool matchSegments(const QStringList &pattern, const QStringList &segments, qsizetype from, qsizetype count,
                   QHash<QString, QString> &params)
{
    if (pattern.size() != count)
        return false;
    // Collected apart and merged only on a full match, so a pattern that fails halfway leaves
    // params as it was.
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < count; ++i) {
        const QString &p = pattern.at(i);
        const QString &s = segments.at(from + i);
        if (p.startsWith(QLatin1Char(':'))) {
            if (s.isEmpty())
                return false;
            found.insert(p.mid(1), QUrl::fromPercentEncoding(s.toUtf8()));
        } else if (p != s) {
            return false;
        }
    }
    params.insert(found);
    return true;
}

// Cuts at the first "?" or "#", so "/pos?tab=1#top" becomes "/pos"; a location with nothing before
// the cut becomes "/".
QString stripQuery(const QString &location)
{
    QString path = location;
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        path.truncate(cut);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

} // namespace

// The first fit in table order wins, and a route is tried whole before its children. A child "new"
// listed after ":id" is therefore never reached, as ":id" takes "new" for its value. The result
// points into `routes`, so that list must stay alive and unchanged while the pages are used.
QList<MatchedPage> matchLocation(const QList<RouteDef> &routes, const QString &path, const QVariant &extra)
{
    const QStringList segments = segmentsOf(path);
    for (const RouteDef &def : routes) {
        const QStringList pattern =
            def.pattern == QLatin1String("/") ? QStringList{QString(), QString()} : segmentsOf(def.pattern);
        QHash<QString, QString> params;
        if (matchSegments(pattern, segments, 0, segments.size(), params))
            return {MatchedPage{&def, RouteState{path, params, extra, path}}};
        if (def.children.isEmpty() || segments.size() <= pattern.size())
            continue;
        QHash<QString, QString> parentParams;
        if (!matchSegments(pattern, segments, 0, pattern.size(), parentParams))
            continue;
        const QString parentPath = QStringList(segments.mid(0, pattern.size())).join(QLatin1Char('/'));
        // With the parent "/inventory" and the child ":id", the path "/inventory/42" has segments
        // 0 and 1 compared with the parent and segment 2 with the child, which gives two pages.
        for (const RouteDef &child : def.children) {
            QHash<QString, QString> childParams = parentParams;
            if (matchSegments(segmentsOf(child.pattern), segments, pattern.size(), segments.size() - pattern.size(),
                              childParams)) {
                // Only the child receives `extra`; the parent looks as if its own path had been
                // opened without one, which lets go recognise and keep it.
                return {MatchedPage{&def, RouteState{parentPath, parentParams, {}, parentPath}},
                        MatchedPage{&child, RouteState{path, childParams, extra, path}}};
            }
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------

RouterRefreshStream::RouterRefreshStream(StateHolderBase *source, QObject *parent) : QObject(parent)
{
    // Nobody listens yet at construction, so the first notification would change nothing.
    if (source)
        connect(source, &StateHolderBase::stateChanged, this, &RouterRefreshStream::changed);
}

// ---------------------------------------------------------------------------------------

PlaceholderScreen::PlaceholderScreen(ScreenArgs args, QWidget *parent)
    : KivoPage(Frame::bare, parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("placeholder_") + m_args.screen);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto centred = [content, layout](const QString &name, int pixelSize, bool bold) {
        auto *label = new QLabel(content);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        label->setFont(font);
        layout->addWidget(label);
        return label;
    };
    m_title = centred(QStringLiteral("placeholderTitle"), 24, true);
    m_line = centred(QStringLiteral("placeholderBody"), 15, false);
    AppStyle::mark(m_line, AppStyle::Look::caption);
    layout->addSpacing(8);
    m_action = new QPushButton(content);
    m_action->setObjectName(QStringLiteral("placeholderAction"));
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setMinimumHeight(44);
    AppStyle::mark(m_action, AppStyle::Look::filledButton);
    connect(m_action, &QPushButton::clicked, this, [this] {
        AppRouter *r = AppRouter::of(this);
        if (!r)
            return;
        if (canGoBack())
            r->pop();
        else
            r->go(QStringLiteral("/pos"));
    });
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    setBody(content);
    retranslate();
}

QString PlaceholderScreen::titleText() const
{
    return m_title->text();
}

bool PlaceholderScreen::canGoBack() const
{
    const AppRouter *r = AppRouter::of(this);
    return r && r->canPop(this);
}

void PlaceholderScreen::retranslate()
{
    // The button is made after both labels, so once it exists all three texts can be set.
    if (!m_action)
        return;
    const AppLocalizations *l = AppLocalizations::of(this);
    const CommonStrings s(l ? *l : AppLocalizations::english());
    std::optional<DesktopNavEntry> nav;
    if (const AppRouter *router = AppRouter::of(this)) {
        // The last match is the page itself, any before it its parent; a navigation entry on that
        // route lends its label as the title.
        const QList<MatchedPage> pages = matchLocation(router->routes(), m_args.route.location);
        if (!pages.isEmpty() && pages.last().route)
            nav = pages.last().route->nav;
    }
    m_title->setText(nav ? nav->labelIn(s.localizations()) : s.notAvailableTitle());
    m_line->setText(s.notAvailableYet());
    m_action->setText(canGoBack() ? s.back() : s.openPointOfSale());
}

void PlaceholderScreen::showEvent(QShowEvent *event)
{
    // The page under it is known once the page is in the stack.
    retranslate();
    KivoPage::showEvent(event);
}

// ---------------------------------------------------------------------------------------

namespace {
// An exclamation mark in a disc. The bar and dot take the colour that NotFoundPage fills its
// background with, so they look cut out, and they must be drawn after the disc.
class NotFoundIcon : public QWidget {
public:
    explicit NotFoundIcon(QWidget *parent) : QWidget(parent) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QColor::fromRgba(KivoColors::accent);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QRectF(4, 4, 40, 40));
        p.setBrush(QColor::fromRgba(KivoColors::placeholderPage));
        p.drawRoundedRect(QRectF(22, 12, 4, 16), 2, 2);
        p.drawEllipse(QRectF(21.5, 31, 5, 5));
    }
};
} // namespace

NotFoundPage::NotFoundPage(QString path, QWidget *parent) : KivoPage(Frame::bare, parent), m_path(std::move(path))
{
    setObjectName(QStringLiteral("notFoundPage"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addStretch(1);
    layout->addWidget(new NotFoundIcon(content), 0, Qt::AlignHCenter);
    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("notFoundTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    m_title->setFont(titleFont);
    AppStyle::mark(m_title, AppStyle::Look::onDarkTitle);
    layout->addWidget(m_title);
    auto *pathLabel = new QLabel(m_path, content);
    pathLabel->setObjectName(QStringLiteral("notFoundPath"));
    pathLabel->setAlignment(Qt::AlignCenter);
    AppStyle::mark(pathLabel, AppStyle::Look::faint);
    layout->addWidget(pathLabel);
    m_button = new QPushButton(content);
    m_button->setObjectName(QStringLiteral("notFoundDashboard"));
    m_button->setFlat(true);
    m_button->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_button, AppStyle::Look::textButton);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (AppRouter *r = AppRouter::of(this))
            r->go(QStringLiteral("/dashboard"));
    });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setBody(content);
    retranslate();
}

QString NotFoundPage::titleText() const
{
    return m_title->text();
}

void NotFoundPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(KivoColors::placeholderPage));
}

void NotFoundPage::retranslate()
{
    if (!m_button)
        return;
    const AppLocalizations *l = AppLocalizations::of(this);
    const bool fr = l && l->isFrench();
    m_title->setText(fr ? QStringLiteral("Page introuvable") : QStringLiteral("Page not found"));
    m_button->setText(fr ? QStringLiteral("Aller au tableau de bord") : QStringLiteral("Go to Dashboard"));
}

// ---------------------------------------------------------------------------------------

AppRouter::AppRouter(Setup setup, QWidget *parent)
    : QWidget(parent), m_routes(std::move(setup.routes)), m_redirect(std::move(setup.redirect)),
      m_sidebar(std::move(setup.sidebar)), m_sectionFrame(std::move(setup.sectionFrame))
{
    setObjectName(QStringLiteral("appRouter"));
    // The provider is shared by the whole process, so the static installs it once however many
    // routers are made; it finds the router from the button it is asked about. A button with no
    // router counts as able to go back.
    static const bool providerInstalled = [] {
        KivoBackButton::setCanGoBackProvider([](const QWidget *button) {
            AppRouter *r = AppRouter::of(button);
            return r ? r->canPop(button) : true;
        });
        return true;
    }();
    Q_UNUSED(providerInstalled);
}

AppRouter::~AppRouter()
{
    // Ends the transition while m_pages still exists, as the closing step handed to it walks that
    // list.
    if (m_transition)
        m_transition->finishNow();
}

// Climbs the parents first, so a widget inside nested routers gets the nearest one. When no
// ancestor is a router, `top` is the last object reached and its whole tree is searched.
AppRouter *AppRouter::of(const QObject *context)
{
    const QObject *top = nullptr;
    for (const QObject *o = context; o; o = o->parent()) {
        if (auto *r = qobject_cast<AppRouter *>(const_cast<QObject *>(o)))
            return r;
        top = o;
    }
    // A sheet, dialog or overlay over the window: the router elsewhere in that window.
    return top ? top->findChild<AppRouter *>() : nullptr;
}

QString AppRouter::applyRedirect(const QString &location) const
{
    const QString path = stripQuery(location);
    if (!m_redirect)
        return path;
    const std::optional<QString> target = m_redirect(path);
    return target ? stripQuery(*target) : path;
}

// Never returns an empty list: a path without a route gives one page with a null route, which
// build turns into NotFoundPage. push relies on this when it takes the last page.
QList<AppRouter::Page> AppRouter::pagesFor(const QString &path, const QVariant &extra) const
{
    QList<Page> pages;
    const QList<MatchedPage> matched = matchLocation(m_routes, path, extra);
    if (matched.isEmpty()) {
        Page p;
        p.match.state = RouteState{path, {}, extra, QStringLiteral("!notfound:") + path};
        p.notFoundPath = path;
        pages << p;
        return pages;
    }
    for (const MatchedPage &m : matched) {
        Page p;
        p.match = m;
        pages << p;
    }
    return pages;
}

// Fills in page.screen, the content, and page.widget, what is stacked: the same object, unless a
// section frame is put around the screen. The widget is left hidden, as placeTop decides what is
// shown.
void AppRouter::build(Page &page)
{
    const int windowWidth = window() ? window()->width() : width();
    if (!page.match.route) {
        page.kind = PageKind::plain;
        page.screen = buildOrFriendlyError([&] { return new NotFoundPage(page.notFoundPath); });
        page.widget = page.screen;
    } else {
        const RouteDef &def = *page.match.route;
        ScreenArgs args{def.screen, page.match.state, {}};
        page.screen = buildOrFriendlyError([&]() -> QWidget * {
            if (def.value)
                args.value = def.value(page.match.state);
            return def.build ? def.build(args) : new PlaceholderScreen(args);
        });
        page.widget = page.screen;
        switch (def.kind) {
        case PageKind::plain:
        case PageKind::pushed:
            page.kind = def.kind;
            break;
        case PageKind::section:
        case PageKind::sectionBare:
            // A bare section draws its own side bar; while its screen is not built, the
            // stand-in gets the frame so that the destinations stay in reach. A member the
            // frame's destinations are not for sees the screen alone.
            if ((def.kind == PageKind::section || qobject_cast<PlaceholderScreen *>(page.screen)) &&
                (!m_sectionFrame || m_sectionFrame()))
                page.widget = new DesktopChrome(page.match.state.location, page.screen, m_sidebar);
            // Sections animate only in a narrow window. The width is read at build, so a later
            // resize leaves the kind alone until the page is built again.
            page.kind = isWideWidth(windowWidth) ? PageKind::plain : PageKind::pushed;
            break;
        }
    }
    page.widget->setParent(this);
    page.widget->setGeometry(rect());
    page.widget->hide();
}

bool AppRouter::animates(const Page &page) const
{
    return page.kind == PageKind::pushed;
}

// Must run before m_pages changes: the closing step of a transition hides, shows and raises the
// pages it finds there, so a late run would act on another change's stack.
void AppRouter::finishTransition()
{
    if (m_transition)
        m_transition->finishNow();
    m_transition = nullptr;
}

bool AppRouter::isTransitionRunning() const
{
    return m_transition && m_transition->animation()->state() == QAbstractAnimation::Running;
}

// Brings the widgets in line with m_pages, which the caller has already changed. `leaving` holds
// widgets no longer in the stack; they stay alive through an animation and are deleted by settle,
// which runs at once when nothing animates.
void AppRouter::placeTop(int, QWidget *previousTop, bool forward, const QList<QWidget *> &leaving)
{
    auto settle = [self = QPointer<AppRouter>(this), leaving] {
        for (QWidget *w : leaving) {
            if (w) {
                w->hide();
                w->deleteLater();
            }
        }
        if (!self)
            return;
        for (int i = 0; i < self->m_pages.size(); ++i) {
            QWidget *w = self->m_pages[i].widget;
            if (!w)
                continue;
            if (i == self->m_pages.size() - 1) {
                w->show();
                w->raise();
            } else {
                w->hide();
            }
        }
        // Back buttons follow the new stack.
        for (const Page &p : self->m_pages) {
            if (p.widget) {
                for (KivoBackButton *b : p.widget->findChildren<KivoBackButton *>())
                    b->refreshVisibility();
            }
        }
    };
    if (m_pages.isEmpty() || m_suspended) {
        settle();
        return;
    }
    QWidget *top = m_pages.last().widget;
    if (forward && top != previousTop && previousTop && animates(m_pages.last())) {
        m_transition = KivoPageTransition::run(KivoPageTransition::Kind::push, previousTop, top, settle);
        return;
    }
    if (!forward && previousTop && top != previousTop && leaving.contains(previousTop)) {
        // previousTop's own kind decides the way back; it is no longer in the stack, so
        // the caller tells through `leaving` order: a pushed page leaving animates.
        if (previousTop->property("kivoPageAnimates").toBool()) {
            m_transition = KivoPageTransition::run(KivoPageTransition::Kind::pop, top, previousTop, settle);
            return;
        }
    }
    settle();
}

// Replaces the stack with the pages of a location. `extra` belongs to the place asked for, so it
// is dropped when the guard names another. Pages dropped here do not call onResult; pop does that.
void AppRouter::go(const QString &location, const QVariant &extra)
{
    finishTransition();
    const QString asked = stripQuery(location);
    const QString path = applyRedirect(asked);
    QList<Page> next = pagesFor(path, path == asked ? extra : QVariant());

    QWidget *previousTop = m_pages.isEmpty() ? nullptr : m_pages.last().widget.data();
    qsizetype keep = 0;
    // Keeps the longest run of equal pages from the bottom. From "/inventory/42" to
    // "/inventory/43" the parent's key, route and extra agree, so keep is 1 and only the child is
    // built. Keys from push contain "#", which stripQuery removes from a location, so a pushed
    // page is never kept.
    while (keep < m_pages.size() && keep < next.size() &&
           m_pages[keep].match.state.pageKey == next[keep].match.state.pageKey &&
           m_pages[keep].match.route == next[keep].match.route &&
           m_pages[keep].match.state.extra == next[keep].match.state.extra)
        ++keep;
    QList<QWidget *> leaving;
    for (qsizetype i = keep; i < m_pages.size(); ++i) {
        if (m_pages[i].widget) {
            // The flag travels on the widget because the Page with its kind is about to leave
            // m_pages; placeTop reads it to choose the way out.
            m_pages[i].widget->setProperty("kivoPageAnimates", animates(m_pages[i]));
            leaving << m_pages[i].widget;
        }
    }
    QList<Page> kept = m_pages.mid(0, keep);
    for (qsizetype i = keep; i < next.size(); ++i) {
        if (!m_suspended)
            build(next[i]);
        kept << next[i];
    }
    m_pages = kept;
    // Going from "/inventory/42" to "/inventory" keeps everything in the new stack, so next.size()
    // equals keep and the change counts as a step back.
    const bool forward = next.size() > keep;
    placeTop(0, previousTop, forward, leaving);
    emit locationChanged(this->location());
}

// Adds only the last matched page, so pushing "/inventory/42" does not put its parent under it.
void AppRouter::push(const QString &location, const QVariant &extra, ResultCallback onResult)
{
    finishTransition();
    const QString asked = stripQuery(location);
    const QString path = applyRedirect(asked);
    if (path != asked) {
        // Refused here: the place the guard names replaces the stack, as a go would.
        go(path);
        return;
    }
    QList<Page> next = pagesFor(path, extra);
    Page page = next.last();
    // The counter makes each push distinct, so the same location can be stacked twice.
    page.match.state.pageKey = page.match.state.pageKey + QStringLiteral("#push") + QString::number(++m_pushCounter);
    page.onResult = std::move(onResult);
    QWidget *previousTop = m_pages.isEmpty() ? nullptr : m_pages.last().widget.data();
    if (!m_suspended)
        build(page);
    m_pages << page;
    placeTop(0, previousTop, true, {});
    emit locationChanged(this->location());
}

// Opens a screen that needs no entry in the route table, on top of an existing page; with an empty
// stack it does nothing.
void AppRouter::pushScreen(const QString &screenName, ScreenFactory factory, ResultCallback onResult)
{
    finishTransition();
    if (m_pages.isEmpty())
        return;
    // match.route is a plain pointer, so ownRoute has to keep the definition made here alive as
    // long as the page.
    auto route = std::make_shared<RouteDef>();
    route->screen = screenName;
    route->kind = PageKind::pushed;
    route->build = std::move(factory);
    Page page;
    page.ownRoute = route;
    page.match.route = route.get();
    // The page borrows the state of the one below, including its location, so refresh judges it by
    // that place. The extra is cleared and the key is its own.
    page.match.state = m_pages.last().match.state;
    page.match.state.location = location();
    page.match.state.extra = QVariant();
    page.match.state.pageKey = screenName + QStringLiteral("#push") + QString::number(++m_pushCounter);
    page.onResult = std::move(onResult);
    QWidget *previousTop = m_pages.last().widget.data();
    if (!m_suspended)
        build(page);
    m_pages << page;
    placeTop(0, previousTop, true, {});
    emit locationChanged(this->location());
}

void AppRouter::pop(const QVariant &result)
{
    if (!canPop())
        return;
    finishTransition();
    Page leaving = m_pages.takeLast();
    QList<QWidget *> gone;
    if (leaving.widget) {
        leaving.widget->setProperty("kivoPageAnimates", animates(leaving));
        gone << leaving.widget;
    }
    placeTop(0, leaving.widget, false, gone);
    emit locationChanged(location());
    // Runs last, from a local copy of the page, so the callback finds the shorter stack in place
    // and may navigate itself.
    if (leaving.onResult)
        leaving.onResult(result);
}

bool AppRouter::canPop() const
{
    return m_pages.size() > 1;
}

// Answers for the page that contains the widget, not for the top: in a stack of three, a button on
// the bottom page gets false. A widget outside the pages gets the general answer.
bool AppRouter::canPop(const QWidget *widget) const
{
    for (int i = 0; i < m_pages.size(); ++i) {
        const QWidget *page = m_pages[i].widget;
        if (page && (page == widget || page->isAncestorOf(widget)))
            return i > 0;
    }
    return canPop();
}

bool AppRouter::refresh()
{
    if (m_pages.isEmpty() || !m_redirect)
        return false;
    // Every page of the stack, from the bottom: a page opened from one the guard now refuses
    // (a product opened from the inventory) goes with it.
    for (const Page &page : std::as_const(m_pages)) {
        const QString path = page.match.state.location;
        const std::optional<QString> target = m_redirect(path);
        // A guard that names the page's own location has nothing to change; without this
        // comparison refresh would go there each time.
        if (target && stripQuery(*target) != path) {
            // go replaces m_pages, the list being walked, so the loop must end here.
            go(*target);
            return true;
        }
    }
    return false;
}

void AppRouter::listenTo(RouterRefreshStream *stream)
{
    connect(stream, &RouterRefreshStream::changed, this, &AppRouter::refresh);
}

// Suspending drops the widgets but keeps routes, states and callbacks in m_pages; go, push and pop
// still work on that list, and resuming builds whatever it then holds.
void AppRouter::setSuspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    finishTransition();
    m_suspended = suspended;
    if (suspended) {
        for (Page &p : m_pages) {
            // The place is read before the screen is deleted. The cast yields null for a screen
            // that does not implement the interface, and its place is then not kept.
            if (auto *keeps = dynamic_cast<KeepsPlaceWhileSuspended *>(p.screen.data()))
                p.keptPlace = keeps->placeToKeep();
            if (p.widget) {
                p.widget->hide();
                p.widget->deleteLater();
            }
            p.widget = nullptr;
            p.screen = nullptr;
        }
        return;
    }
    for (Page &p : m_pages) {
        build(p);
        if (auto *keeps = dynamic_cast<KeepsPlaceWhileSuspended *>(p.screen.data()); keeps && p.keptPlace.isValid())
            keeps->restorePlace(p.keptPlace);
        p.keptPlace = QVariant();
    }
    // With no previous top nothing animates; the top page is shown and the others stay hidden.
    placeTop(0, nullptr, false, {});
}

QString AppRouter::location() const
{
    if (m_pages.isEmpty())
        return {};
    const Page &top = m_pages.last();
    return top.match.route ? top.match.state.location : top.notFoundPath;
}

QList<RouteState> AppRouter::stack() const
{
    QList<RouteState> states;
    for (const Page &p : m_pages)
        states << p.match.state;
    return states;
}

// This is the stacked widget, frame included, while currentScreen gives the content inside it;
// both are null while suspended.
QWidget *AppRouter::currentPage() const
{
    return m_pages.isEmpty() ? nullptr : m_pages.last().widget.data();
}

QWidget *AppRouter::currentScreen() const
{
    return m_pages.isEmpty() ? nullptr : m_pages.last().screen.data();
}

void AppRouter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Hidden pages are resized too, so one uncovered by pop already has the right size.
    for (const Page &p : m_pages) {
        if (p.widget)
            p.widget->setGeometry(rect());
    }
}
