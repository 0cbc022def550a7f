/*
 * Keeps a live list of the current store's unsettled change notes on screen and hands taps, swipes
 * and button presses on a note back to the page. A session change runs watchStore(), which ties
 * the repository's watch to the store's id; what the watch delivers lands in m_notes, and
 * rebuild() makes the whole body anew from it. A row does not settle anything itself: it calls the
 * callbacks it was given. settleIou() leaves m_notes alone, so a settled note goes from the list
 * when the watch delivers the next one.
 */
#include "features/change_iou/presentation/screens/pending_change_ious_screen.h"

#include "core/error/error_reporting.h"
#include "core/error/failure.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/router/navigator.h"
#include "core/session/session.h"
#include "core/storage/secure_storage_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/medium_date.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_permission_reason.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/change_iou/data/repositories/change_iou_repository.h"
#include "features/change_iou/presentation/change_iou_strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// How far a note is dragged (of its width) before letting go settles it.
constexpr double kSwipeToSettle = 1.0 / 3.0;
// Movement (pixels) before a press becomes a drag.
constexpr double kDragSlop = 8;

QString issueDate(const QDateTime &when, bool french)
{
    return dateTimeText(when, french);
}

} // namespace

// ---- one note ----------------------------------------------------------------------------------

ChangeNoteRow::ChangeNoteRow(const ChangeIouModel &note, const KivoCurrency &currency, bool french, bool maySettle,
                             Actions actions, QWidget *parent)
    : QWidget(parent), m_note(note), m_maySettle(maySettle), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("note_") + note.code);
    const ChangeIouStrings s(french ? AppLocalizations::french() : AppLocalizations::english());
    auto *inner = new QWidget;
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    QLabel *code = kivoLabel(AppTextStyles::mono(20), std::nullopt, QStringLiteral("noteCode"));
    code->setText(note.code);
    top->addWidget(code);
    top->addStretch(1);
    QLabel *amount = kivoLabel(AppTextStyles::currency(18, QColor::fromRgba(KivoColors::warning)), std::nullopt,
                               QStringLiteral("noteAmount"));
    amount->setText(currency.format(note.amount));
    top->addWidget(amount);
    lines->addLayout(top);
    QLabel *name = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("noteCustomer"));
    name->setText(note.customerName);
    name->setWordWrap(true);
    lines->addWidget(name);
    QLabel *issued = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                               QStringLiteral("noteIssued"));
    issued->setText(s.issued(issueDate(note.issuedAt, french)));
    lines->addWidget(issued);
    lines->addSpacing(4);
    m_settle = new KivoButton(s.settle(), [this] {
        KivoHaptics::mediumImpact();
        if (m_actions.settle)
            m_actions.settle();
    });
    m_settle->setObjectName(QStringLiteral("settleButton"));
    m_settle->setOutlined(true);
    m_settle->setColor(QColor::fromRgba(KivoColors::success));
    m_settle->setIcon(KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::success)));
    m_settle->setButtonWidth(150);
    m_settle->setEnabled(maySettle);
    kivoExplainPermission(s.localizations(), m_settle, StorePermission::canSettleIou, maySettle);
    lines->addWidget(m_settle, 0, Qt::AlignRight);

    // The card is a child placed by hand, not in a layout, so that it can slide sideways over the
    // row. The size hints and resizeEvent() do what a layout would have done.
    m_face = new KivoCard(inner, this);
    m_face->setObjectName(QStringLiteral("noteFace"));
    m_face->installEventFilter(this);
    m_face->setCursor(Qt::PointingHandCursor);

    m_back.setDuration(200);
    m_back.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_back, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOffset(v.toDouble()); });
}

QSize ChangeNoteRow::sizeHint() const
{
    return m_face->sizeHint();
}

QSize ChangeNoteRow::minimumSizeHint() const
{
    return {120, m_face->sizeHint().height()};
}

void ChangeNoteRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_face->setGeometry(int(m_offset), 0, width(), height());
}

void ChangeNoteRow::setOffset(double offset)
{
    // Holds the lower limit: a pull to the left leaves the card at 0. The upper limit, the row's
    // width, is set by the drag in eventFilter().
    m_offset = std::max(0.0, offset);
    m_face->move(int(m_offset), 0);
    update();
}

void ChangeNoteRow::paintEvent(QPaintEvent *)
{
    if (m_offset <= 0)
        return;
    // The band behind a note being dragged: green with a white check at the start.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(KivoColors::success));
    p.drawRoundedRect(QRectF(rect()), 16, 16);
    KivoIcons::drawMaterial(p, QRectF(20, height() / 2.0 - 14, 28, 28), QStringLiteral("check"), Qt::white);
}

// Tells a tap from a drag. A press sets m_pressed, enough movement to the right turns it into
// m_dragging, and the release either opens the note or ends the drag. Returning true keeps the
// handled event from the card.
bool ChangeNoteRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_face)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        // Catches a card that is still sliding back; otherwise the animation would go on writing
        // the offset against the drag.
        m_back.stop();
        m_pressed = true;
        m_dragging = false;
        // Stores the pointer position that stands for offset 0, so a later difference is directly
        // the new offset: pressed at 540 with the card at 40 gives 500, and moving to 560 gives
        // 60. Global coordinates are needed because the card moves under the pointer.
        m_pressX = e->globalPosition().x() - m_offset;
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressed)
            break;
        auto *e = static_cast<QMouseEvent *>(event);
        const double dx = e->globalPosition().x() - m_pressX;
        // Without the permission no drag begins, so the release still counts as a tap. Once begun,
        // a drag goes on even when the pointer returns to within the slop.
        if (!m_dragging && m_maySettle && dx > kDragSlop)
            m_dragging = true;
        if (m_dragging)
            setOffset(std::min(dx, double(width())));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed || e->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        // Reached by a press with little movement, by one to the left, and on a row that may not
        // settle.
        if (!m_dragging) {
            if (m_actions.open)
                m_actions.open();
            return true;
        }
        m_dragging = false;
        // Read before the card is sent back, as setOffset(0) below would wipe the offset. In a row
        // 360 wide the limit is 120: let go at 130 it settles, at 110 the card just slides back.
        const bool settle = m_offset >= width() * kSwipeToSettle;
        m_back.setStartValue(m_offset);
        m_back.setEndValue(0.0);
        m_back.setDuration(KivoMotion::of(this).d(200));
        if (m_back.duration() > 0)
            m_back.start();
        else
            setOffset(0);
        if (settle) {
            KivoHaptics::mediumImpact();
            if (m_actions.settle)
                m_actions.settle();
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the list ----------------------------------------------------------------------------------

PendingChangeIousScreen::PendingChangeIousScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("pendingChangeIousScreen"));
    m_add = new KivoButton(QString(), [this] {
        KivoHaptics::mediumImpact();
        addChangeIou();
    });
    // Child of the page and not of the body, so it outlives the bodies that rebuild() swaps in. It
    // stays hidden until rebuild() has looked at the store and the permission.
    m_add->setParent(this);
    m_add->setObjectName(QStringLiteral("addChangeIou"));
    m_add->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    m_add->setButtonWidth(260);
    m_add->hide();
    connect(m_deps.session.get(), &Session::changed, this, [this] { watchStore(); });
    WidgetChange::watch(this, WidgetChange::currency, [this] { rebuild(); });
    // Comes last, as it runs rebuild(), which uses m_add.
    watchStore();
}

// settleIou() holds its own copy of this flag and reads it after the repository call, to learn
// that the page is gone.
PendingChangeIousScreen::~PendingChangeIousScreen()
{
    *m_alive = false;
}

std::optional<StoreModel> PendingChangeIousScreen::currentStore() const
{
    return m_deps.session->store();
}

KivoCurrency PendingChangeIousScreen::currency() const
{
    return m_deps.session->currency();
}

bool PendingChangeIousScreen::maySettle() const
{
    // The local copy has to outlive the call that gets a pointer into it; without a store that
    // pointer is null.
    const std::optional<StoreModel> store = currentStore();
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canSettleIou);
}

bool PendingChangeIousScreen::mayIssue() const
{
    const std::optional<StoreModel> store = currentStore();
    return currentStoreGrants(store ? &*store : nullptr, StorePermission::canIssueIou);
}

qint64 PendingChangeIousScreen::total() const
{
    qint64 sum = 0;
    if (m_notes)
        for (const ChangeIouModel &note : *m_notes)
            sum += note.amount;
    return sum;
}

void PendingChangeIousScreen::watchStore()
{
    const std::optional<StoreModel> store = currentStore();
    const QString storeId = store ? store->id : QString();
    // Subscribes again when the store changed, or when a store is set but the watch has no object;
    // otherwise the running watch is kept. The old watch is cancelled and m_notes cleared first,
    // so one store's notes do not show under another's.
    if (storeId != m_storeId || (!storeId.isEmpty() && !m_watch.object())) {
        m_watch.cancel();
        m_watch = {};
        m_notes.reset();
        m_storeId = storeId;
        if (!storeId.isEmpty()) {
            m_watch = m_deps.notes->watchPendingChangeIous(storeId, this);
            m_watch.onChange(this, [this](const QList<ChangeIouModel> &notes) {
                m_notes = notes;
                rebuild();
            });
            // A value the watch holds already is taken at once, sparing the page a loader.
            if (m_watch.hasValue())
                m_notes = m_watch.value();
        }
    }
    // Runs for an unchanged store too, as its permissions may have changed.
    rebuild();
}

void PendingChangeIousScreen::rebuild()
{
    const ChangeIouStrings s(l10nOf(this));
    setTitle(s.pendingChange());
    // The rows belong to the body about to be replaced, so their pointers are dropped first.
    m_rows.clear();
    m_add->setLabel(s.addChangeIou());
    m_add->setVisible(!m_storeId.isEmpty() && mayIssue());
    // No value is not the same as an empty list: before the first read the loader shows, while an
    // empty list reaches the empty state below.
    if (m_storeId.isEmpty() || !m_notes) {
        setBody(new KivoLoading(36));
        placeAddButton();
        return;
    }
    QList<ChangeIouModel> notes = *m_notes;
    // Newest first, on a copy. Being stable, the sort leaves notes of the same moment in the order
    // delivered, so a rebuild from the same list does not swap them.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ChangeIouModel &a, const ChangeIouModel &b) { return a.issuedAt > b.issuedAt; });
    const KivoCurrency money = currency();
    const bool french = s.isFrench();

    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("pendingColumn"));
    QVBoxLayout *col = column.layout;
    auto *header = new QWidget;
    auto *headerLines = new QVBoxLayout(header);
    headerLines->setContentsMargins(0, 0, 0, 0);
    headerLines->setSpacing(6);
    QLabel *caption =
        kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)).withLetterSpacing(0.8));
    caption->setText(s.totalOwed());
    headerLines->addWidget(caption);
    QLabel *totalLabel = kivoLabel(AppTextStyles::currency(32, QColor::fromRgba(KivoColors::warning)), std::nullopt,
                                   QStringLiteral("totalOwed"));
    const QString totalText = money.format(total());
    totalLabel->setText(totalText);
    headerLines->addWidget(totalLabel);
    auto *card = new KivoCard(header);
    card->setObjectName(QStringLiteral("totalCard"));
    card->setBorderColor(QColor::fromRgba(KivoColors::warning));
    col->addWidget(card);
    col->addSpacing(16);
    // Fades in a total that differs from the one shown before, but not the first one and not a
    // rebuild with the same text. A new currency that changes the text fades in too.
    if (totalText != m_shownTotal && !m_shownTotal.isEmpty())
        playKivoEntrance(totalLabel, KivoEntrance::fade(200));
    m_shownTotal = totalText;

    if (notes.isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::accent)), s.noPending(),
            s.allSettled());
        empty->setObjectName(QStringLiteral("noPendingNotes"));
        col->addWidget(empty);
    } else {
        const bool settleAllowed = maySettle();
        for (int i = 0; i < notes.size(); ++i) {
            const ChangeIouModel note = notes[i];
            ChangeNoteRow::Actions actions;
            // Both callbacks hold copies of the note, since the sorted list is gone when rebuild()
            // returns.
            actions.settle = [this, note] { Guarded::startDetached(settleIou(note)); };
            actions.open = [this, note] { openNote(note); };
            auto *row = new ChangeNoteRow(note, money, french, settleAllowed, actions);
            col->addWidget(row);
            if (i + 1 < notes.size())
                col->addSpacing(10);
            m_rows.append(row);
        }
    }
    // Room for the floating button under the last note.
    col->addSpacing(m_add->isVisibleTo(this) ? 88 : 0);
    col->addStretch(1);
    setBody(column.root);
    placeAddButton();
}

void PendingChangeIousScreen::retranslate()
{
    rebuild();
}

void PendingChangeIousScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    placeAddButton();
}

void PendingChangeIousScreen::placeAddButton()
{
    // The button's fixed width when it has one, else the width its label needs.
    const int w = std::max(m_add->sizeHint().width(), m_add->minimumWidth());
    KivoPage::placeFloating(this, m_add, {w, KivoButton::kHeight});
}

void PendingChangeIousScreen::openNote(const ChangeIouModel &note)
{
    if (m_deps.navigator)
        m_deps.navigator->open(this, RedeemChangeIouRoute{note.code});
}

void PendingChangeIousScreen::addChangeIou()
{
    // Asked again here, since the method is public and can be called without the button.
    if (!mayIssue())
        return;
    if (m_deps.navigator)
        m_deps.navigator->open(this, IssueChangeIouRoute{});
}

QCoro::Task<> PendingChangeIousScreen::settleIou(ChangeIouModel note)
{
    if (!maySettle())
        co_return;
    // The page may be gone when the call below is over. The copied flag outlives it, and the
    // copied dependencies keep the repository and the session alive.
    const std::shared_ptr<bool> alive = m_alive;
    const Dependencies deps = m_deps;
    const ChangeIouStrings s(l10nOf(this));
    std::exception_ptr error;
    bool settled = false;
    try {
        const std::optional<QString> &employeeId = deps.session->employeeId();
        settled = deps.notes->settleChangeIou(note.id, employeeId);
    } catch (...) {
        // Kept for later, so that one check of the flag covers success and failure.
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    // A plain false, with no error, gives no message.
    if (error)
        kivoShowSnackBar(this, failureText(error, s, FailureWording::brief), QColor::fromRgba(KivoColors::failure));
    else if (settled)
        kivoShowSnackBar(this, s.settledNameChange(note.customerName), QColor::fromRgba(KivoColors::success));
}
