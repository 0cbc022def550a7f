/*
 * Shows the state of the uploads as a row, a banner and a sheet of details, and holds the sheet
 * that asks before logging out. The caller passes in a SyncStatusState, and its kind and counts
 * pick the texts and colours when each piece is built. The row and the details sheet put refused
 * changes on top of the kind, while the banner looks at kind and count only. The details sheet
 * reads the queue once during its construction, and its two actions run as coroutines that close
 * it when they finish. Reading, retrying, copying and logging out are callbacks from the caller.
 */
#include "features/settings/presentation/widgets/settings_sync.h"

#include "core/error/guarded.h"
#include "core/storage/database/sync_queue_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_tint.h"
#include "features/settings/presentation/settings_strings.h"
#include "features/settings/presentation/widgets/settings_rows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// For the functions that have no widget to take the language from and are given a flag instead.
SettingsStrings syncStringsFor(bool french)
{
    return SettingsStrings(french ? AppLocalizations::french() : AppLocalizations::english());
}

} // namespace

namespace {

QString refusedSentence(const SettingsStrings &s, qint64 n, SyncReader reader)
{
    return reader == SyncReader::owner ? s.refusedForOwner(n) : s.refusedForSalesperson(n);
}

} // namespace

SettingsRow *makeSyncStatusRow(const SyncStatusState &state, bool french, std::function<void()> onTap,
                               SyncReader reader)
{
    const SettingsStrings s = syncStringsFor(french);
    SettingsRow::Look look;
    look.icon = QStringLiteral("sync");
    // The kind sets title, subtitle and colour together; the refused count is looked at
    // separately, since refusals can exist alongside any kind.
    switch (state.kind) {
    case SyncStatusState::Kind::Pending:
        look.title = s.pendingCount(state.count);
        look.subtitle = s.pendingSubtitle();
        look.subtitleColor = QColor::fromRgba(KivoColors::warning);
        break;
    case SyncStatusState::Kind::Failed:
        look.title = s.failedCount(state.count);
        look.subtitle = s.failedSubtitle();
        look.subtitleColor = QColor::fromRgba(KivoColors::failure);
        break;
    case SyncStatusState::Kind::Idle:
        // Idle means only that nothing waits or failed, so refusals must be checked here before
        // the title may say that all is synced.
        look.title = state.refused > 0 ? s.refusedCount(state.refused) : s.allSynced();
        look.subtitle = s.allSyncedSubtitle();
        look.subtitleColor = QColor::fromRgba(KivoColors::success);
        break;
    }
    // A refusal is a failure, whatever else waits: said in red, with who can act on it.
    if (state.refused > 0) {
        // Replaces the subtitle and colour set by the switch but keeps its title. Pending with
        // count 3 and refused 2 is titled with the 3 waiting, with the sentence about the 2
        // refused in red beneath.
        look.subtitle = refusedSentence(s, state.refused, reader);
        look.subtitleColor = QColor::fromRgba(KivoColors::failure);
    }
    auto *row = new SettingsRow(look, std::move(onTap));
    // Overrides the name the constructor made from the title; that title changes with the counts
    // and the language, so it could not serve to find the row.
    row->setObjectName(QStringLiteral("syncStatusRow"));
    return row;
}

// ---- banner --------------------------------------------------------------------------------

UnsyncedDataBanner::UnsyncedDataBanner(qint64 count, bool failures, QWidget *parent)
    : QWidget(parent), m_count(count), m_failures(failures)
{
    setObjectName(QStringLiteral("unsyncedBanner"));
    const QColor colour = failures ? QColor::fromRgba(KivoColors::failure) : QColor::fromRgba(KivoColors::warning);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setObjectName(failures ? QStringLiteral("icon_error") : QStringLiteral("icon_cloud_off"));
    icon->setPixmap(
        KivoIcons::material(failures ? QStringLiteral("error_outline") : QStringLiteral("cloud_off"), colour, 24)
            .pixmap(24, 24));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = kivoLabel(AppTextStyles::label(colour), std::nullopt, QStringLiteral("bannerTitle"));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_body = kivoLabel(AppTextStyles::caption(), std::nullopt, QStringLiteral("bannerText"));
    m_body->setWordWrap(true);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    // The labels are made empty and filled here, so that the first text and a later change of
    // language take the same path.
    retranslate();
}

void UnsyncedDataBanner::retranslate()
{
    const SettingsStrings s(l10nOf(this));
    m_title->setText(s.waitingRecords(m_count));
    m_body->setText(s.waitingWarning());
}

void UnsyncedDataBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The base comes first, then the texts. m_body is the later of the two labels, so once it is
    // set both exist; an event that arrives earlier must not reach retranslate(). A change of
    // parent counts as well, because forState() makes the banner without one and the language is
    // looked up from the widget.
    if (m_body && (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange))
        retranslate();
}

UnsyncedDataBanner *UnsyncedDataBanner::forState(const SyncStatusState &state)
{
    // An idle state counts as 0 whatever its count field holds, so it never gives a banner.
    // Pending with 4 gives nullptr, with 5 an amber banner; Failed with 5 a red one. The caller
    // owns the returned widget until it is given a parent.
    const qint64 count = state.kind == SyncStatusState::Kind::Idle ? 0 : state.count;
    if (count < kThreshold)
        return nullptr;
    return new UnsyncedDataBanner(count, state.kind == SyncStatusState::Kind::Failed);
}

QString UnsyncedDataBanner::title() const
{
    return m_title->text();
}

void UnsyncedDataBanner::paintEvent(QPaintEvent *)
{
    // One base colour serves both parts of the card: 10 percent opaque for the fill and 30 percent
    // for the border, in line with the full colour of icon and title.
    QColor colour = m_failures ? QColor::fromRgba(KivoColors::failure) : QColor::fromRgba(KivoColors::warning);
    QColor fill = colour;
    fill.setAlphaF(0.10);
    QColor border = colour;
    border.setAlphaF(0.30);
    paintSettingsCard(this, fill, border);
}

// ---- sync details --------------------------------------------------------------------------

QStringList SyncDetailsSheet::describeRow(const QVariantMap &row, bool french)
{
    const SettingsStrings s = syncStringsFor(french);
    const QString first = s.entityLabel(row.value(QStringLiteral("entity_type")).toString()) + QStringLiteral(" • ") +
                          s.operationLabel(row.value(QStringLiteral("operation")).toString());
    const QVariant attemptsValue = row.value(QStringLiteral("attempts"));
    // A missing or null value counts as no attempts yet. The text below names the next attempt,
    // one above the stored number: 0 stored reads as attempt 1, and 2 stored as attempt 3.
    const qint64 attempts = attemptsValue.isValid() && !attemptsValue.isNull() ? qint64(attemptsValue.toDouble()) : 0;
    const QString second =
        s.statusLabel(row.value(QStringLiteral("status")).toString()) + QStringLiteral(" • ") + s.attempt(attempts + 1);
    QStringList third;
    const QVariant code = row.value(QStringLiteral("last_status_code"));
    // Without a stored status code the HTTP part is left out, rather than shown as "HTTP 0".
    if (code.isValid() && !code.isNull())
        third << QStringLiteral("HTTP ") + QString::number(code.toLongLong());
    QString error = row.value(QStringLiteral("last_error")).toString().trimmed();
    // The queue marks an attempt that got no reply in words of its own; they are put in the
    // sheet's language.
    const QLatin1String noReply(SyncQueueOps::kNoReplyMark);
    // Only the mark at the very start is replaced; what follows it is trimmed and handed on as the
    // detail. Any other error text is shown as stored, without translation.
    if (error.startsWith(noReply))
        error = s.noReply(error.mid(noReply.size()).trimmed());
    if (!error.isEmpty())
        third << error;
    // The list has three entries even when there is no error, and the constructor relies on that
    // when it reads them by index. Code 422 with the error "Invalid" gives "HTTP 422 - Invalid";
    // with neither, the third entry is empty.
    return {first, second, third.join(QStringLiteral(" - "))};
}

SyncDetailsSheet::SyncDetailsSheet(QWidget *openedFrom, const SyncStatusState &state, Actions actions,
                                   SyncReader reader)
    : KivoSheetContent(openedFrom), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("syncDetailsSheet"));
    // The language comes from the widget the sheet was opened from, and the same choice is passed
    // on to describeRow() as a flag, so that the sheet and its rows agree.
    const SettingsStrings s(l10nOf(openedFrom));
    const bool french = s.isFrench();
    QString title;
    QString line;
    switch (state.kind) {
    case SyncStatusState::Kind::Pending:
        title = s.pendingItems();
        line = s.pendingLine(state.count);
        break;
    case SyncStatusState::Kind::Failed:
        title = s.failedItems();
        line = s.failedLine(state.count);
        break;
    case SyncStatusState::Kind::Idle:
        // With refusals in an idle state the line starts empty, and the refusal sentence added
        // below becomes the whole of it.
        title = state.refused > 0 ? s.refusedItems() : s.allSynced();
        line = state.refused > 0 ? QString() : s.allSyncedLine();
        break;
    }
    // The refusal sentence follows the line of the kind after a space, or stands alone without a
    // leading space when that line is empty. The full stop is added here because the row uses the
    // same sentence without one.
    if (state.refused > 0)
        line = (line.isEmpty() ? QString() : line + QLatin1Char(' ')) + refusedSentence(s, state.refused, reader) +
               QLatin1Char('.');
    m_title = settingsSheetTitle(this, title);
    body()->addWidget(m_title);
    m_line = new QLabel(line, this);
    m_line->setObjectName(QStringLiteral("sheetLine"));
    m_line->setWordWrap(true);
    AppStyle::mark(m_line, AppStyle::Look::caption);
    QFont small;
    small.setPixelSize(13);
    m_line->setFont(small);
    body()->addWidget(m_line);

    QList<QVariantMap> rows;
    // The reader is called directly, so the sheet waits for it before it can be shown, and the
    // list is not read again later. A failed read is logged and then treated as an empty queue, so
    // that the sheet still opens.
    try {
        if (m_actions.readQueue)
            rows = m_actions.readQueue();
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Settings] reading the upload queue"), std::current_exception());
        rows.clear();
    }
    // With no rows the two action buttons are not made, so syncNowButton() and copyButton() return
    // nullptr; callers must check.
    if (rows.isEmpty()) {
        auto *empty = new QLabel(s.noQueueItems(), this);
        empty->setObjectName(QStringLiteral("noQueueItems"));
        AppStyle::mark(empty, AppStyle::Look::faint);
        body()->addWidget(empty);
    } else {
        auto *list = new QWidget;
        auto *lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList texts = describeRow(rows[i], french);
            auto *item = new QWidget;
            auto *h = new QHBoxLayout(item);
            h->setContentsMargins(0, 8, 0, 8);
            h->setSpacing(12);
            auto *icon = new QLabel;
            icon->setPixmap(KivoIcons::material(QStringLiteral("sync"), QColor::fromRgba(KivoColors::secondaryText), 20)
                                .pixmap(20, 20));
            h->addWidget(icon, 0, Qt::AlignTop);
            auto *v = new QVBoxLayout;
            v->setSpacing(2);
            QLabel *first = kivoLabel(AppTextStyles::label(textColor()), std::nullopt, QStringLiteral("queueEntity"));
            first->setText(texts[0]);
            v->addWidget(first);
            QLabel *second = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)),
                                       std::nullopt, QStringLiteral("queueStatus"));
            second->setText(texts[1]);
            v->addWidget(second);
            if (!texts[2].isEmpty()) {
                QLabel *third = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::failure)), std::nullopt,
                                          QStringLiteral("queueError"));
                third->setText(texts[2]);
                third->setWordWrap(true);
                // Caps a long error at about two lines: with a line spacing of 16 the label is at
                // most 34 high, and the rest is cut off.
                third->setMaximumHeight(third->fontMetrics().lineSpacing() * 2 + 2);
                v->addWidget(third);
            }
            h->addLayout(v, 1);
            lines->addWidget(item);
            // A divider goes between rows only: three rows get two.
            if (i + 1 < rows.size()) {
                auto *divider = new QFrame;
                divider->setFixedHeight(1);
                AppStyle::mark(divider, AppStyle::Look::divider);
                lines->addWidget(divider);
            }
            // Trimming drops the line break that an empty third line would leave at the end.
            m_rowTexts << texts.join(QLatin1Char('\n')).trimmed();
        }
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("queueList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(list);
        AppStyle::mark(scroll, AppStyle::Look::transparent);
        // Measured after all rows are in. A list 100 high gets a scroll area of 102; one of 400 is
        // held at 260 and scrolls, so the buttons below stay within reach.
        scroll->setFixedHeight(std::min(260, list->sizeHint().height() + 2));
        body()->addWidget(scroll);

        m_syncNow = makeButton(s.syncNow(), false, QStringLiteral("syncNowButton"));
        // The click handler does not wait for the task; runRetry() carries on by itself and closes
        // the sheet when the action is done.
        connect(m_syncNow, &QPushButton::clicked, this, [this] { Guarded::startDetached(runRetry()); });
        body()->addWidget(m_syncNow);
        m_copy = makeButton(s.copyNow(), false, QStringLiteral("copyToServerButton"));
        connect(m_copy, &QPushButton::clicked, this, [this] { Guarded::startDetached(runCopy()); });
        body()->addWidget(m_copy);
    }
    // Made outside the branches, so the sheet can be closed with an empty queue too.
    m_close = makeButton(s.close(), true, QStringLiteral("closeButton"));
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    body()->addWidget(m_close);
}

QString SyncDetailsSheet::title() const
{
    return m_title->text();
}

QString SyncDetailsSheet::line() const
{
    return m_line->text();
}

QStringList SyncDetailsSheet::rowTexts() const
{
    return m_rowTexts;
}

QCoro::Task<> SyncDetailsSheet::runRetry()
{
    // The sheet may be closed and destroyed while the action is awaited. The guarded pointers turn
    // null in that case, and host and texts are fetched before the wait because `this` may not be
    // used after it unless `self` still stands.
    QPointer<SyncDetailsSheet> self = this;
    QPointer<QWidget> host = parentWidget() ? parentWidget()->window() : nullptr;
    const SettingsStrings s(l10nOf(this));
    const int n = m_actions.retryAll ? co_await m_actions.retryAll() : 0;
    // If the user closed the sheet in the meantime, nothing more is done and no message appears;
    // the action itself has already run to its end.
    if (!self || self->isFinished())
        co_return;
    // The sheet closes first, and the message goes to the window beneath it, which outlasts the
    // sheet. Without a retry action n is 0, and the message is still shown with that number.
    self->accept();
    if (host)
        kivoShowSnackBar(host, s.retrying(n));
}

QCoro::Task<> SyncDetailsSheet::runCopy()
{
    // Takes the same precautions as runRetry(): sheet, window and texts are held before the wait,
    // and the sheet is checked after it.
    QPointer<SyncDetailsSheet> self = this;
    QPointer<QWidget> host = parentWidget() ? parentWidget()->window() : nullptr;
    const SettingsStrings s(l10nOf(this));
    const int n = m_actions.copyToServer ? co_await m_actions.copyToServer() : 0;
    if (!self || self->isFinished())
        co_return;
    self->accept();
    if (!host)
        co_return;
    // A count below 1 is told as a server out of reach, in the failure colour. That includes a
    // missing copy action, which gives 0 above; from 1 upward the number copied is shown.
    if (n < 1)
        kivoShowSnackBar(host, s.unreachable(), QColor::fromRgba(KivoColors::failure));
    else
        kivoShowSnackBar(host, s.copied(n));
}

// ---- log-out --------------------------------------------------------------------------------

LogOutSheet::LogOutSheet(QWidget *openedFrom, std::function<void()> logOut, qint64 waiting)
    : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("logOutSheet"));
    const SettingsStrings s(l10nOf(openedFrom));
    auto *badge = new KivoTint(this);
    badge->setFixedSize(64, 64);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFill(QColor::fromRgba(KivoColors::failure), 0.12);
    // Half of the 64 side, which makes the tinted square a circle.
    badge->setRadius(32);
    badge->setPixmap(
        KivoIcons::material(QStringLiteral("logout"), QColor::fromRgba(KivoColors::failure), 30).pixmap(30, 30));
    body()->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel *title = settingsSheetTitle(this, s.logOut());
    title->setAlignment(Qt::AlignHCenter);
    body()->addWidget(title);
    auto *question = new QLabel(s.logOutQuestion(), this);
    question->setObjectName(QStringLiteral("logOutQuestion"));
    question->setAlignment(Qt::AlignHCenter);
    question->setWordWrap(true);
    body()->addWidget(question);
    // With nothing waiting no label is made and m_waiting stays null, which is how waitingNotice()
    // tells the two cases apart.
    if (waiting > 0) {
        // Signing out loses nothing: the waiting changes stay and are sent later.
        m_waiting = new QLabel(s.logOutWaiting(waiting), this);
        m_waiting->setObjectName(QStringLiteral("logOutWaiting"));
        m_waiting->setAlignment(Qt::AlignHCenter);
        m_waiting->setWordWrap(true);
        AppStyle::mark(m_waiting, AppStyle::Look::warningText);
        body()->addWidget(m_waiting);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = makeButton(s.cancel(), false, QStringLiteral("cancelLogOut"));
    // Cancelling only closes the sheet; the log-out callback is not called.
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    m_logOut = makeButton(s.logOut(), ButtonKind::destructive, QStringLiteral("confirmLogOut"));
    connect(m_logOut, &QPushButton::clicked, this, [this, logOut = std::move(logOut)] {
        // The sheet is accepted before the callback runs, so that logging out does not start with
        // the question still open. An empty callback leaves it at closing the sheet.
        accept();
        if (logOut)
            logOut();
    });
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_logOut, 1);
    body()->addLayout(buttons);
}
