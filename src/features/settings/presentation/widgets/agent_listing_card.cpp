/*
 * Shows whether one store is listed, lets the owner switch that, and shows the store's rating
 * while it is listed. The constructor starts from the flag kept on the device and then launches
 * load(), which puts the server's answer over it; a click on the switch runs setListed(), which
 * shows the new state first and takes it back if the request fails. Both change the same few state
 * fields and end in refresh(), which carries them to the child widgets, while paintEvent() reads
 * m_listed for the card's colours. Both may resume after the card is gone, so they copy the
 * members they need before co_await and test the shared m_alive flag before touching the card
 * again.
 */
#include "features/settings/presentation/widgets/agent_listing_card.h"

#include "core/error/guarded.h"
#include "core/network/http_client.h"
#include "core/storage/device_preferences.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_switch.h"
#include "core/widgets/kivo_tint.h"
#include "features/settings/presentation/settings_strings.h"
#include "features/settings/presentation/widgets/settings_rows.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Gives the reply as one piece of text for the log: an object becomes compact JSON, so {"a": 1} is
// logged as {"a":1}, and other values go through QVariant's text form. Empty when the request
// ended without a response.
QString replyBody(const ApiRequestError &e)
{
    if (!e.response())
        return {};
    const QJsonValue &data = e.response()->data;
    if (data.isObject())
        return QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
    return data.toVariant().toString();
}

// Writes one line such as "[AgentListing] GET failed status=404 type=2 body={"a":1}"; the status
// reads "null" when the error carries none. The body has to be the last arg(): a later arg() would
// also replace a %1 that happens to stand in the reply's own text. The message is appended instead
// of formatted for the same reason.
void logHttpFailure(const char *what, const ApiRequestError &e, bool withMessage)
{
    QString line = QStringLiteral("[AgentListing] %1 failed status=%2 type=%3 body=%4")
                       .arg(QLatin1String(what))
                       .arg(e.statusCode() ? QString::number(*e.statusCode()) : QStringLiteral("null"))
                       .arg(int(e.kind()))
                       .arg(replyBody(e));
    if (withMessage)
        line += QStringLiteral(" msg=") + e.message();
    qInfo().noquote() << line;
}

// Falls back to false, that is unlisted, when there is no store or the read throws. The
// constructor calls this, so an exception let through here would stop the card from being built.
bool cachedListing(const DevicePreferences *preferences, const QString &storeId)
{
    if (!preferences)
        return false;
    try {
        return preferences->agentListed(storeId);
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Settings] reading the assistant listing"), std::current_exception());
        return false;
    }
}

// Failing to keep the flag is logged and goes no further, so a storage error does not turn a
// request that succeeded into a failed one for load() or setListed().
void cacheListing(DevicePreferences *preferences, const QString &storeId, bool listed)
{
    if (!preferences)
        return;
    try {
        preferences->setAgentListed(storeId, listed);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AgentListing] could not keep the listing:" << e.what();
    }
}

} // namespace

// The order matters: the kept flag is read before the first refresh(), the widgets exist before
// retranslate() fills them, and load() starts last. With a null api, load() fails before its first
// co_await and so reaches refresh() while still inside this constructor.
AgentListingCard::AgentListingCard(QString storeId, std::shared_ptr<SettingsApi> api,
                                   std::shared_ptr<DevicePreferences> preferences, QWidget *parent)
    : QWidget(parent), m_storeId(std::move(storeId)), m_api(std::move(api)), m_preferences(std::move(preferences))
{
    setObjectName(QStringLiteral("agentListingCard"));
    m_listed = cachedListing(m_preferences.get(), m_storeId);

    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(16, 14, 16, 14);
    lines->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *badge = new KivoTint;
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFill(QColor::fromRgba(KivoColors::success), 0.15);
    badge->setRadius(10);
    badge->setPixmap(
        KivoIcons::material(QStringLiteral("storefront"), QColor::fromRgba(KivoColors::success), 20).pixmap(20, 20));
    top->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("listingTitle"));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_status = kivoLabel(AppTextStyles::caption(), std::nullopt, QStringLiteral("listingStatus"));
    texts->addWidget(m_status);
    top->addLayout(texts, 1);
    m_switch = new KivoSwitch(this);
    m_switch->setObjectName(QStringLiteral("listingSwitch"));
    top->addWidget(m_switch);
    lines->addLayout(top);
    m_explanation = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                              QStringLiteral("listingExplanation"));
    m_explanation->setWordWrap(true);
    lines->addWidget(m_explanation);

    // Made without a parent and adopted by the layout below. That has to happen before refresh()
    // calls setVisible(true), since a parentless widget would open as a window of its own.
    m_ratingPart = new QWidget;
    auto *ratingLines = new QVBoxLayout(m_ratingPart);
    ratingLines->setContentsMargins(0, 4, 0, 0);
    ratingLines->setSpacing(6);
    auto *divider = new KivoTint;
    divider->setFixedHeight(1);
    divider->setFill(QColor::fromRgba(KivoColors::success), 0.3);
    ratingLines->addWidget(divider);
    auto *ratingRow = new QHBoxLayout;
    ratingRow->setSpacing(6);
    auto *star = new QLabel;
    star->setPixmap(
        KivoIcons::material(QStringLiteral("star"), QColor::fromRgba(KivoColors::medalGold), 18).pixmap(18, 18));
    ratingRow->addWidget(star);
    m_rating = kivoLabel(AppTextStyles::label(), std::nullopt, QStringLiteral("ratingText"));
    ratingRow->addWidget(m_rating);
    m_countLabel = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                             QStringLiteral("ratingCount"));
    ratingRow->addWidget(m_countLabel);
    ratingRow->addStretch(1);
    ratingLines->addLayout(ratingRow);
    m_note = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                       QStringLiteral("ratingNote"));
    m_note->setWordWrap(true);
    ratingLines->addWidget(m_note);
    lines->addWidget(m_ratingPart);

    connect(m_switch, &KivoSwitch::clicked, this, [this](bool on) { Guarded::startDetached(setListed(on)); });
    retranslate();
    Guarded::startDetached(load());
}

// Tells a suspended load() or setListed() that the card is gone. Each holds its own shared_ptr to
// the flag, so it can still be read after the members are destroyed.
AgentListingCard::~AgentListingCard()
{
    *m_alive = false;
}

// Ends in refresh() because the status and rating texts depend on the language as well as on the
// state.
void AgentListingCard::retranslate()
{
    const SettingsStrings s(l10nOf(this));
    m_title->setText(s.listMyShop());
    m_explanation->setText(s.listingExplanation());
    m_note->setText(s.ratingNote());
    refresh();
}

// The texts come from l10nOf(this), which goes by the widget, so they are looked up again after a
// move to another parent too. m_title is null until the constructor makes it, and nothing is
// translated before that.
void AgentListingCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (m_title && (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange))
        retranslate();
}

QString AgentListingCard::statusText() const
{
    return m_status->text();
}

// Joins the two labels with a space, and leaves the space out when the count label is empty.
QString AgentListingCard::ratingText() const
{
    return m_rating->text() + (m_countLabel->text().isEmpty() ? QString() : QStringLiteral(" ") + m_countLabel->text());
}

// The one place where the state fields reach the child widgets; call it after changing m_listed,
// m_busy, m_loaded, m_average or m_count.
void AgentListingCard::refresh()
{
    const SettingsStrings s(l10nOf(this));
    m_switch->setChecked(m_listed);
    m_switch->setEnabled(!m_busy);
    m_status->setText(m_listed ? s.listedLine() : s.unlistedLine());
    AppStyle::mark(m_status, m_listed ? AppStyle::Look::successText : AppStyle::Look::caption);
    m_ratingPart->setVisible(m_listed);
    // A dash stands until the first load() has ended. After that an average of 4.6667 reads "4.7 /
    // 5", and a missing average gives the text for no ratings.
    if (!m_loaded)
        m_rating->setText(QStringLiteral("—"));
    else if (!m_average)
        m_rating->setText(s.noRatings());
    else
        m_rating->setText(QString::number(*m_average, 'f', 1) + QStringLiteral(" / 5"));
    m_countLabel->setText(m_loaded && m_count > 0 ? s.ratings(m_count) : QString());
    // The background painted by paintEvent() depends on m_listed, so the card itself is repainted
    // along with its children.
    update();
}

// Asks the server for the listing and takes over its answer. On failure m_listed, m_average and
// m_count stay as they were, so the flag kept on the device remains on show.
QCoro::Task<> AgentListingCard::load()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString storeId = m_storeId;
    const std::shared_ptr<SettingsApi> api = m_api;
    const std::shared_ptr<DevicePreferences> preferences = m_preferences;
    std::optional<AgentListing> listing;
    try {
        if (!api)
            throw std::runtime_error("no settings client");
        listing = co_await api->agentListing(storeId);
        // Comes before the alive test, so the answer is kept for next time even if the card was
        // closed meanwhile; the local shared_ptr holds the preferences until then.
        cacheListing(preferences.get(), storeId, listing->listed);
    } catch (const ApiRequestError &e) {
        logHttpFailure("GET", e, false);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AgentListing] GET failed:" << e.what();
    }
    if (!*alive)
        co_return;
    if (listing) {
        m_listed = listing->listed;
        m_average = listing->average;
        m_count = listing->count;
    }
    // Set after a failed request as well: it means that the attempt has ended, not that it
    // succeeded.
    m_loaded = true;
    refresh();
}

QCoro::Task<> AgentListingCard::setListed(bool value)
{
    // A second call while a request is running is dropped; refresh() also disables the switch for
    // that time.
    if (m_busy)
        co_return;
    KivoHaptics::lightImpact();
    const std::shared_ptr<bool> alive = m_alive;
    const QString storeId = m_storeId;
    const std::shared_ptr<SettingsApi> api = m_api;
    const std::shared_ptr<DevicePreferences> preferences = m_preferences;
    // The wanted state is shown before the server has agreed, and m_busy bars another change until
    // the outcome is known.
    m_listed = value;
    m_busy = true;
    refresh();
    bool ok = false;
    try {
        if (!api)
            throw std::runtime_error("no settings client");
        co_await api->setAgentListed(storeId, value);
        // Set before the value is cached: the server has accepted the change by now, so what
        // happens in local storage must not undo the switch.
        ok = true;
        cacheListing(preferences.get(), storeId, value);
    } catch (const ApiRequestError &e) {
        logHttpFailure("PUT", e, true);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AgentListing] toggle failed:" << e.what();
    }
    if (!*alive)
        co_return;
    // After a failed switch to true the card shows unlisted again. The flag on the device needs no
    // such step, as it is written after a successful request.
    if (!ok) {
        m_listed = !value;
        kivoShowSnackBar(this, SettingsStrings(l10nOf(this)).listingFailed(), QColor::fromRgba(KivoColors::failure));
    }
    m_busy = false;
    refresh();
}

// Follows m_listed directly, so the tint appears with the click and goes again if the change is
// rolled back.
void AgentListingCard::paintEvent(QPaintEvent *)
{
    if (m_listed) {
        QColor fill = QColor::fromRgba(KivoColors::success);
        fill.setAlphaF(0.08);
        QColor border = QColor::fromRgba(KivoColors::success);
        border.setAlphaF(0.4);
        paintSettingsCard(this, fill, border);
    } else {
        paintSettingsCard(this);
    }
}
