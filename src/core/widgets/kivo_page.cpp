#include "core/widgets/kivo_page.h"

#include "core/widgets/kivo_keys.h"

#include "core/router/app_router.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_back_button.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The property of a column's scroll area that holds its content's width.
constexpr const char *kColumnWidth = "kivoColumnWidth";
constexpr int kColumnSide = 24;

// How far from the left of a body `width` wide a column of `maxWidth` puts its content: a
// list's column stands in as far as a page's own rows do, so that both are as wide.
int columnSide(const QWidget *context, int width, int maxWidth)
{
    const int side = maxWidth >= KivoPage::kListWidth ? KivoPage::kPageSide : kColumnSide;
    if (isWideContext(context) && width > maxWidth + 2 * side)
        return (width - maxWidth) / 2;
    return side;
}

// Holds a column's content and keeps it centred at its width (see KivoPage::makeColumn).
class CentredColumn : public QWidget {
public:
    CentredColumn(int maxWidth, QWidget *content) : m_maxWidth(maxWidth)
    {
        setAutoFillBackground(false);
        m_row = new QHBoxLayout(this);
        m_row->setSpacing(0);
        m_row->setContentsMargins(24, 0, 24, 0);
        m_row->addWidget(content);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    // The window may have changed since the last resize (a page is sized before it is put
    // in its window).
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        place();
    }

private:
    void place()
    {
        const int side = columnSide(this, width(), m_maxWidth);
        // Centred with an odd room to spare: the odd pixel goes to the right, the content
        // keeps its width.
        const int right = width() - m_maxWidth - side == side + 1 ? side + 1 : side;
        const QMargins margins(side, 0, right, 0);
        if (m_row->contentsMargins() != margins) {
            m_row->setContentsMargins(margins);
            // At once: the content shows at its width from the first frame.
            m_row->activate();
        }
    }

    int m_maxWidth;
    QHBoxLayout *m_row = nullptr;
};

// Widens the side margins of a screen's layout so that what it lays out keeps to the page's
// width, centred (see KivoPage::keepToContentWidth).
class ContentWidthKeeper : public QObject {
public:
    ContentWidthKeeper(QWidget *screen, QLayout *layout, int maxWidth)
        : QObject(screen), m_screen(screen), m_layout(layout), m_maxWidth(maxWidth), m_own(layout->contentsMargins())
    {
        screen->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_screen && event->type() == QEvent::Resize)
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        if (m_screen->layout() != m_layout)
            return;
        const int spare = std::max(0, m_screen->width() - m_maxWidth);
        const int left = spare / 2;
        const QMargins margins(m_own.left() + left, m_own.top(), m_own.right() + spare - left, m_own.bottom());
        if (m_layout->contentsMargins() != margins)
            m_layout->setContentsMargins(margins);
    }

    QWidget *m_screen;
    QLayout *m_layout;
    int m_maxWidth;
    QMargins m_own;
};

// Calls `happened` each time the widget it watches receives one of `types` (shown or hidden
// within its parent; moved or resized).
class EventWatch : public QObject {
public:
    EventWatch(QObject *parent, std::initializer_list<QEvent::Type> types, std::function<void()> happened)
        : QObject(parent), m_types(types), m_happened(std::move(happened))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_types.contains(event->type()))
            m_happened();
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QEvent::Type> m_types;
    std::function<void()> m_happened;
};

// The content a body keeps to its own width (an AdaptiveWidth), if any: inside a scroll area,
// or the body itself where the page scrolls only part of it (a footer stays in view).
QWidget *adaptiveContentOf(QWidget *body)
{
    auto *scroll = qobject_cast<QScrollArea *>(body);
    auto *adaptive = scroll ? qobject_cast<AdaptiveWidth *>(scroll->widget()) : qobject_cast<AdaptiveWidth *>(body);
    return adaptive ? adaptive->child() : nullptr;
}

// The content of a column made by KivoPage::makeColumn, if the body is one.
QWidget *columnContentOf(QWidget *body)
{
    auto *scroll = qobject_cast<QScrollArea *>(body);
    QWidget *centred = scroll && scroll->property(kColumnWidth).toInt() > 0 ? scroll->widget() : nullptr;
    QLayoutItem *item = centred && centred->layout() ? centred->layout()->itemAt(0) : nullptr;
    return item ? item->widget() : nullptr;
}

} // namespace

void KivoPage::keepToContentWidth(QWidget *screen, int maxWidth)
{
    static const char *const kept = "kivoKeepsContentWidth";
    if (!screen || !screen->layout() || screen->property(kept).toBool())
        return;
    screen->setProperty(kept, true);
    new ContentWidthKeeper(screen, screen->layout(), maxWidth);
}

QRect KivoPage::contentRect(const QWidget *screen)
{
    const QMargins margins = screen->layout() ? screen->layout()->contentsMargins() : QMargins();
    return screen->rect().adjusted(margins.left(), 0, -margins.right(), 0);
}

void KivoPage::placeFloating(const QWidget *screen, QWidget *button, QSize size)
{
    constexpr int kFromEdge = 24;
    const QRect content = contentRect(screen);
    button->setGeometry(content.right() + 1 - size.width() - kFromEdge, screen->height() - size.height() - kFromEdge,
                        size.width(), size.height());
    button->raise();
}

KivoPage::KivoPage(QWidget *parent) : KivoPage(Frame::withAppBar, parent) {}

KivoPage::KivoPage(Frame frame, QWidget *parent) : QWidget(parent)
{
    KivoKeys::markForm(this);
    WidgetChange::watch(this, WidgetChange::theme, [this] { update(); });
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    if (frame == Frame::bare)
        return;

    m_appBar = new QWidget(this);
    m_appBar->setObjectName(QStringLiteral("appBar"));
    auto *bar = new QHBoxLayout(m_appBar);
    bar->setContentsMargins(16, 12, 16, 8);
    bar->setSpacing(12);
    m_back = new KivoBackButton([this] {
        if (m_backAction)
            m_backAction();
        else
            leave();
    });
    m_back->setObjectName(QStringLiteral("back"));
    // The back button stands before the title, in the room beside the content where the
    // window leaves some (placeAppBar places it); the bar keeps its height.
    m_back->setParent(this);
    // It shows or goes as the router can go back: the title keeps its place.
    m_back->installEventFilter(
        new EventWatch(m_back, {QEvent::ShowToParent, QEvent::HideToParent}, [this] { placeAppBar(); }));
    m_title = new QLabel(m_appBar);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setFont(AppTextStyles::heading3().font());
    m_title->setTextFormat(Qt::PlainText);
    m_title->setMinimumHeight(m_back->height());
    bar->addWidget(m_title, 1);
    m_root->addWidget(m_appBar);
    placeAppBar();
}

void KivoPage::setTitle(const QString &title)
{
    // An empty title stays in the bar (blank): it keeps the back button at the left.
    if (m_title)
        m_title->setText(title);
    placeAppBar();
}

void KivoPage::setBackAction(std::function<void()> action)
{
    m_backAction = std::move(action);
}

void KivoPage::setInitialFocus(QWidget *widget)
{
    KivoKeys::markInitialFocus(widget);
}

void KivoPage::setBody(QWidget *body)
{
    if (m_body == body)
        return;
    if (m_body) {
        // Taken out of the page at once (a look-up among the page's children no longer finds
        // it) and deleted once the event that replaced it has returned.
        m_root->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = body;
    if (m_body) {
        m_root->addWidget(m_body, 1);
        m_body->show();
        // A form kept to its own width stands where its width puts it: the title follows it.
        if (QWidget *content = adaptiveContentOf(m_body))
            content->installEventFilter(
                new EventWatch(m_body, {QEvent::Move, QEvent::Resize}, [this] { placeAppBar(); }));
        else if (QWidget *column = columnContentOf(m_body))
            column->installEventFilter(
                new EventWatch(m_body, {QEvent::Move, QEvent::Resize}, [this] { placeAppBar(); }));
    }
    placeAppBar();
}

int KivoPage::contentLeft() const
{
    const QMargins margins = m_root->contentsMargins();
    const int bodyWidth = width() - margins.left() - margins.right();
    const int columnWidth = m_body ? m_body->property(kColumnWidth).toInt() : 0;
    if (columnWidth > 0) {
        // Where the column stands once placed (a scroll bar beside it moves it), else where it
        // will stand.
        if (QWidget *column = columnContentOf(m_body); column && column->isVisible())
            return column->mapTo(this, QPoint(0, 0)).x();
        return margins.left() + columnSide(this, bodyWidth, columnWidth);
    }
    // A form kept to its own width: where its rows begin.
    if (QWidget *content = adaptiveContentOf(m_body); content && content->isVisible()) {
        const int inner = content->layout() ? content->layout()->contentsMargins().left() : 0;
        return content->mapTo(this, QPoint(0, 0)).x() + inner;
    }
    return margins.left() + kPageSide;
}

void KivoPage::placeAppBar()
{
    if (!m_appBar)
        return;
    // The title stands over the content, the back button before it: in the room beside the
    // content where the window leaves some, else at the page's side (the title after it).
    auto *bar = static_cast<QHBoxLayout *>(m_appBar->layout());
    const int barLeft = m_root->contentsMargins().left();
    const int content = contentLeft();
    const int before = m_back->isHidden() ? 0 : m_back->width() + bar->spacing();
    // A page without a title keeps its back button at the page's side.
    const bool titled = m_title && !m_title->text().isEmpty();
    const int title = titled ? std::max(content, before > 0 ? kPageSide + before : 0) : kPageSide + before;
    // What the bar holds at its right ends where the content does.
    const int right = std::max(kPageSide, content - barLeft);
    QMargins margins = bar->contentsMargins();
    if (margins.left() != title - barLeft || margins.right() != right) {
        margins.setLeft(title - barLeft);
        margins.setRight(right);
        bar->setContentsMargins(margins);
    }
    if (before > 0) {
        m_back->move(title - before, margins.top());
        m_back->raise();
    }
}

KivoPage::Column KivoPage::makeColumn(int maxWidth, const QString &objectName)
{
    Column c;
    c.root = new QScrollArea;
    c.root->setObjectName(objectName);
    c.root->setProperty(kColumnWidth, maxWidth);
    c.root->setFrameShape(QFrame::NoFrame);
    c.root->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.root->setWidgetResizable(true);
    c.root->viewport()->setAutoFillBackground(false);
    c.content = new QWidget;
    c.content->setAutoFillBackground(false);
    c.layout = new QVBoxLayout(c.content);
    c.layout->setContentsMargins(0, 8, 0, 24);
    c.layout->setSpacing(0);
    auto *centred = new CentredColumn(maxWidth, c.content);
    c.root->setWidget(centred);
    // QScrollArea::setWidget turns the widget's own background on: the page's shows through.
    centred->setAutoFillBackground(false);
    return c;
}

void KivoPage::leave()
{
    AppRouter *router = AppRouter::of(this);
    if (router && router->canPop(this))
        router->pop();
}

void KivoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).scaffoldBackground);
}

void KivoPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_appBar)
        return;
    const int left = std::max(0, (width() - kMaxContentWidth) / 2);
    const int right = std::max(0, width() - kMaxContentWidth - left);
    const QMargins margins(left, 0, right, 0);
    if (m_root->contentsMargins() != margins)
        m_root->setContentsMargins(margins);
    placeAppBar();
}

void KivoPage::changeEvent(QEvent *event)
{
    if (!m_textsHeld && (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange))
        retranslate();
    QWidget::changeEvent(event);
}

void KivoPage::textsReady()
{
    m_textsHeld = false;
    retranslate();
}

QLabel *kivoLabel(const KivoTextStyle &style, std::optional<QColor> colour, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    const std::optional<QColor> shown = colour ? colour : style.color;
    if (shown) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *shown);
        label->setPalette(palette);
    }
    return label;
}
