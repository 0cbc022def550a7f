/*
 * Shows the uploads that were refused, one card each, and lets the user retry or discard them.
 * load() reads the dead letters into m_items, or a failure message into m_error, and rebuild()
 * turns the result into a page. retry() and discard() change the stored row and, unless that
 * throws, call load() again, so the cards follow the database and are not edited in place. A
 * requeued row is also watched by follow(), which reads the list again once the upload settles and
 * reports the outcome through say().
 */
#include "features/settings/presentation/screens/rejected_items_screen.h"

#include "core/error/failure.h"
#include "core/storage/database/dead_letter_ops.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/currency.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_snack_bar.h"
#include "features/settings/presentation/settings_strings.h"

#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The colour picks one of two looks and is not applied itself: the accent gives the normal text
// button, and any other value gives the quiet one.
QPushButton *textButton(const QString &text, QRgb colour, const QString &name)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(b, colour == KivoColors::accent ? AppStyle::Look::textButton : AppStyle::Look::quietTextButton);
    return b;
}

} // namespace

RejectedItemsScreen::RejectedItemsScreen(Dependencies deps, QWidget *parent) : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("rejectedItemsScreen"));
    load();
}

std::optional<double> RejectedItemsScreen::amountOf(const QString &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8());
    // Text that does not parse and a payload that is a JSON array both end here, so the card
    // simply shows no amount.
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // The first key holding a JSON number wins, in this order. {"amount": 500, "total": 700} gives
    // 500, while {"amount": "500", "total": 700} gives 700, because a number written as text is
    // skipped.
    for (const char *key : {"grandTotal", "amount", "amountPaid", "total"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isDouble())
            return v.toDouble();
    }
    return std::nullopt;
}

void RejectedItemsScreen::load()
{
    // Both results are cleared first, so a failed read leaves an empty list with a message and a
    // good read leaves no old message behind.
    m_items.clear();
    m_error.clear();
    try {
        // A missing database is thrown so that it takes the same path as a read that fails: the
        // catch below words it for the user.
        if (!m_deps.deadLetters)
            throw std::runtime_error("no database");
        m_items = m_deps.deadLetters->loadDeadLetters(m_deps.currentStoreId ? m_deps.currentStoreId() : std::nullopt);
    } catch (...) {
        m_error = failureText(std::current_exception(), l10nOf(this), FailureWording::brief);
    }
    rebuild();
}

void RejectedItemsScreen::retry(const QString &id)
{
    const SettingsStrings s(l10nOf(this));
    // Stays at this value unless the call below returns another outcome. "missing" gives no
    // message here; the reload at the end just brings the list up to date.
    DeadLetterRetry outcome = DeadLetterRetry::missing;
    try {
        outcome = m_deps.deadLetters->retryDeadLetter(id);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Rejected] retry failed:" << e.what();
        say(s.retryFailed(), KivoColors::failure);
        // Nothing is read again after a failed retry, so the card stays with its buttons and the
        // user can try once more.
        return;
    }
    if (outcome == DeadLetterRetry::superseded)
        say(s.retrySuperseded(), KivoColors::warning);
    if (outcome == DeadLetterRetry::requeued) {
        // The watch starts before the upload pass is asked for, so that a pass that settles the
        // row quickly is still noticed.
        follow(id);
        if (m_deps.requestSync)
            m_deps.requestSync();
    }
    load();
}

void RejectedItemsScreen::follow(const QString &id)
{
    // One entry is kept per id: retrying the same item again replaces the earlier watch.
    m_retries.remove(id);
    OpsWatch<RetryProgress> watch = m_deps.deadLetters->watchRetry(id, this);
    watch.onChange(this, [this, id](RetryProgress progress) {
        // "queued" means the outcome is still open. The entry is taken out of the map at the first
        // settled progress, so a later emission for the same id finds nothing and is ignored.
        if (progress == RetryProgress::queued || !m_retries.contains(id))
            return;
        // Dropped after this emission, not during it.
        if (QObject *watch = m_retries.take(id).object())
            watch->deleteLater();
        const SettingsStrings s(l10nOf(this));
        // The list has to be read before the reason is looked up: a row that was refused again is
        // back in m_items with its new status code and error.
        load();
        if (progress == RetryProgress::sent) {
            say(s.retrySent(), KivoColors::success);
        } else {
            // The general reason, kept when the row is not found in the list just read, for
            // instance after that read failed.
            QString why = s.reason(std::nullopt, {});
            for (const QVariantMap &item : std::as_const(m_items)) {
                if (item.value(QStringLiteral("id")).toString() != id)
                    continue;
                const QVariant code = item.value(QStringLiteral("status_code"));
                why = s.reason(code.isValid() && !code.isNull() ? std::optional<int>(code.toInt()) : std::nullopt,
                               item.value(QStringLiteral("error")).toString());
            }
            say(s.retryNotSent(why), KivoColors::failure);
        }
        // Emitted last, when the list, the cards and notice() already show the outcome, so a
        // listener can read them at once.
        emit retrySettled(id);
    });
    m_retries.insert(id, watch);
}

void RejectedItemsScreen::say(const QString &text, QRgb colour)
{
    m_notice = text;
    kivoShowSnackBar(this, text, QColor::fromRgba(colour));
}

void RejectedItemsScreen::discard(const QString &id)
{
    try {
        m_deps.deadLetters->discardDeadLetter(id);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[Rejected] discard failed:" << e.what();
        // A failed discard is logged and the list is left as it was, so the card remains.
        return;
    }
    load();
}

QWidget *RejectedItemsScreen::card(const QString &id) const
{
    return m_cards.value(id);
}

QStringList RejectedItemsScreen::cardTexts(const QString &id) const
{
    QStringList texts;
    // An unknown id gives a null card and so an empty list. The icon's label carries a pixmap and
    // no text, which is why empty texts are left out.
    if (QWidget *c = card(id))
        for (QLabel *l : c->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                texts << l->text();
    return texts;
}

void RejectedItemsScreen::rebuild()
{
    const SettingsStrings s(l10nOf(this));
    setTitle(s.rejectedItems());
    // The pointers belong to the page about to be replaced. The failure and empty pages have no
    // cards, so card() then returns null for each id.
    m_cards.clear();
    // The failure is tested before the empty list because a failed read leaves m_items empty too,
    // and would otherwise be shown as "nothing rejected".
    if (!m_error.isEmpty()) {
        auto *failed = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("error_outline"), QColor::fromRgba(KivoColors::failure)), m_error, {},
            s.retry(), [this] { load(); });
        failed->setObjectName(QStringLiteral("rejectedReadFailed"));
        setBody(failed);
        return;
    }
    if (m_items.isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("check_circle"), QColor::fromRgba(KivoColors::success)),
            s.nothingRejected(), s.allAccepted());
        empty->setObjectName(QStringLiteral("nothingRejected"));
        setBody(empty);
        return;
    }
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("rejectedColumn"));
    QLabel *intro = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                              QStringLiteral("rejectedIntro"));
    intro->setText(s.rejectedIntro());
    intro->setWordWrap(true);
    column.layout->addWidget(intro);
    column.layout->addSpacing(8);
    for (const QVariantMap &item : m_items) {
        // A copy, since the button handlers below keep it while load() replaces m_items, the list
        // that item refers into.
        const QString id = item.value(QStringLiteral("id")).toString();
        auto *inner = new QWidget;
        auto *lines = new QVBoxLayout(inner);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        auto *icon = new QLabel;
        icon->setPixmap(KivoIcons::material(QStringLiteral("error_outline"), QColor::fromRgba(KivoColors::failure), 20)
                            .pixmap(20, 20));
        top->addWidget(icon);
        QLabel *title = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("rejectedTitle"));
        title->setText(s.describe(item.value(QStringLiteral("entity_type")).toString()));
        top->addWidget(title, 1);
        const QVariant failedAt = item.value(QStringLiteral("failed_at"));
        // The time is in milliseconds since the epoch. A null or a value of another type, such as
        // text, leaves the card without a date.
        if (failedAt.typeId() == QMetaType::LongLong || failedAt.typeId() == QMetaType::Int) {
            QLabel *when = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                     QStringLiteral("rejectedWhen"));
            when->setText(
                dateTimeText(QDateTime::fromMSecsSinceEpoch(failedAt.toLongLong()).toLocalTime(), s.isFrench()));
            top->addWidget(when);
        }
        lines->addLayout(top);
        const QVariant code = item.value(QStringLiteral("status_code"));
        // A null code stays "no code": toInt() would turn it into 0, which s.reason() would
        // receive as a real status.
        std::optional<int> status;
        if (code.isValid() && !code.isNull())
            status.emplace(code.toInt());
        QLabel *reason = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                   QStringLiteral("rejectedReason"));
        reason->setText(s.reason(status, item.value(QStringLiteral("error")).toString()));
        reason->setWordWrap(true);
        lines->addWidget(reason);
        // The amount is rounded to a whole number, halves away from zero, before formatting:
        // 1250.5 is passed on as 1251. Without an amount there is no label at all.
        if (const std::optional<double> amount = amountOf(item.value(QStringLiteral("payload")).toString())) {
            QLabel *value = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("rejectedAmount"));
            value->setText(kivoMoney(std::llround(*amount)));
            lines->addWidget(value);
        }
        const QVariant undone = item.value(QStringLiteral("undone_delta"));
        // Any value that is not null counts, even 0. It adds the warning line and takes away the
        // retry button.
        const bool undoneHere = undone.isValid() && !undone.isNull();
        if (undoneHere) {
            QLabel *line = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::warning)), std::nullopt,
                                     QStringLiteral("rejectedUndone"));
            line->setText(s.undoneOnDevice());
            line->setWordWrap(true);
            lines->addWidget(line);
        }
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton *discardButton =
            textButton(s.discard(), KivoColors::secondaryText, QStringLiteral("discardButton"));
        connect(discardButton, &QPushButton::clicked, this, [this, id] { discard(id); });
        buttons->addWidget(discardButton);
        // A change taken back here is not sent again: made anew, it is a new change.
        if (!undoneHere) {
            QPushButton *retryButton = textButton(s.retry(), KivoColors::accent, QStringLiteral("retryButton"));
            connect(retryButton, &QPushButton::clicked, this, [this, id] { retry(id); });
            buttons->addWidget(retryButton);
        }
        lines->addLayout(buttons);
        auto *card = new KivoCard(inner);
        // The row's id is part of the object name, so each card can be found on its own.
        card->setObjectName(QStringLiteral("rejected_") + id);
        card->setPadding(QMargins(16, 14, 16, 8));
        column.layout->addWidget(card);
        column.layout->addSpacing(10);
        m_cards.insert(id, card);
    }
    column.layout->addStretch(1);
    setBody(column.root);
}
