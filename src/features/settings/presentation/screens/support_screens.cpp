/*
 * Builds the support pages: the list of conversations, the sheet that starts a new one and the
 * chat of a single one. The list loads tickets, and a tapped card opens its thread through the
 * Navigator; the sheet hands back the new ticket's id so that the list reloads and opens it. The
 * chat reads its thread once, then polls on a timer, and shows a sent message before the server
 * has answered. Both pages change the held data first and then call rebuild(), which makes new
 * widgets from it. A generation counter in each page decides which answer may still be stored, and
 * a QPointer tells a resumed coroutine whether its page still exists.
 */
#include "features/settings/presentation/screens/support_screens.h"

#include "core/error/error_reporting.h"
#include "core/error/guarded.h"
#include "core/network/http_client.h"
#include "core/router/navigator.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/utils/medium_date.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_card.h"
#include "core/widgets/kivo_chat.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_scroll_behavior.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/kivo_tint.h"
#include "l10n/app_localizations.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

// t() takes the English text first and the French second. Words that are the same in both
// languages, such as "Message", skip it and are returned as literals.
class SupportTexts : public StringTable {
public:
    using StringTable::StringTable;
    QString listTitle() const { return t("Contact support", "Contacter le support"); }
    QString newConversation() const { return t("New conversation", "Nouvelle conversation"); }
    QString noneYet() const { return t("No conversations yet", "Aucune conversation"); }
    QString noneLine() const
    {
        return t("Tap the button below to start a conversation with support.",
                 "Touchez le bouton ci-dessous pour démarrer une conversation avec le support.");
    }
    QString start() const { return t("Start a conversation", "Démarrer une conversation"); }
    QString closed() const { return t("Closed", "Fermé"); }
    QString subject() const { return t("Subject", "Objet"); }
    QString message() const { return QStringLiteral("Message"); }
    QString send() const { return t("Send", "Envoyer"); }
    QString subjectRequired() const { return t("Subject is required", "Le sujet est obligatoire"); }
    QString tooShort() const
    {
        return t("Message must be at least 10 characters", "Le message doit contenir au moins 10 caractères");
    }
    QString notCreated() const
    {
        return t("Failed to send. Please try again.", "Échec de l'envoi. Veuillez réessayer.");
    }
    QString support() const { return QStringLiteral("Support"); }
    QString kivoSupport() const { return t("Kivo Support", "Assistance Kivo"); }
    QString startThread() const { return t("Start the conversation…", "Démarrer la conversation…"); }
    QString threadClosed() const { return t("This conversation is closed.", "Cette conversation est fermée."); }
    QString hint() const { return t("Type a message…", "Écrivez un message…"); }
    QString notSent() const { return t("Failed to send message", "Échec de l'envoi du message"); }
};

// A missing key and a value that is not a string both give an empty string, so callers need no
// check of their own. A numeric id would read as empty too.
QString fieldText(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// Only the exact lower-case "closed" counts. A ticket with no status, such as the empty one a chat
// holds before its first read, is therefore open.
bool closedTicket(const QJsonObject &ticket)
{
    return fieldText(ticket, "status") == QLatin1String("closed");
}

// An absent field reads as an empty string, which does not parse, so missing and malformed times
// both come back as nullopt and the caller leaves the time out or tries another field.
std::optional<QDateTime> parsed(const QJsonObject &o, const char *key)
{
    const QDateTime t = QDateTime::fromString(fieldText(o, key), Qt::ISODateWithMs);
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

} // namespace

// ---- the conversations ------------------------------------------------------------------

ContactSupportScreen::ContactSupportScreen(Dependencies deps, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("contactSupportScreen"));
    // The button has to exist before retranslate(), which sets its label, and before rebuild(),
    // which raises it. It starts without a text for that reason.
    m_fab = new KivoButton(
        QString(), [this] { openNewTicket(); }, this);
    m_fab->setObjectName(QStringLiteral("newConversation"));
    m_fab->setIcon(KivoIcons::material(QStringLiteral("add"), Qt::white));
    retranslate();
    // The only load that may redirect: every later one passes false, so a reload leaves the user
    // on the list.
    Guarded::startDetached(load(true));
}

// Picks the shortest form that is still clear: the hour for the same day, shortDate within the
// same calendar year, mediumDate otherwise. The year is compared, not the distance, so yesterday's
// message seen on the first day of a new year already gets mediumDate.
QString ContactSupportScreen::formatTime(const QDateTime &time, const QDateTime &now, bool french)
{
    const QDate d = time.date();
    const QDate today = now.date();
    if (d == today)
        return time.time().toString(u"HH:mm");
    if (d.year() == today.year())
        return shortDate(d, french);
    return mediumDate(d, french);
}

void ContactSupportScreen::retranslate()
{
    const SupportTexts s(l10nOf(this));
    setTitle(s.listTitle());
    m_fab->setLabel(s.newConversation());
    rebuild();
}

// The button floats outside the body's layout, so it is placed again at each resize. It is at
// least 220 wide: a hint of 180 gives 220, a hint of 260 stays 260.
void ContactSupportScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    const QSize hint = m_fab->sizeHint();
    const int w = qMax(hint.width(), 220);
    KivoPage::placeFloating(this, m_fab, {w, hint.height()});
}

QCoro::Task<> ContactSupportScreen::load(bool autoRedirect)
{
    // The page can be destroyed while the request is under way. After the co_await no member may
    // be touched before self is checked; the local api keeps the client alive through the wait.
    QPointer<ContactSupportScreen> self = this;
    // Only the answer to the latest listing is shown: an older one answering late is dropped.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    rebuild();
    std::shared_ptr<SupportApi> api = m_deps.api;
    QList<QJsonObject> tickets;
    bool ok = false;
    try {
        if (!api)
            throw std::runtime_error("no support client");
        auto request = api->tickets();
        tickets = co_await std::move(request);
        ok = true;
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Support] loading the tickets"), std::current_exception());
        ok = false;
    }
    // A dropped answer leaves m_loading as it is, because the newer load that replaced it is still
    // running and will clear the flag itself.
    if (!self || generation != m_loadGeneration)
        co_return;
    m_loading = false;
    // A failed load keeps the tickets from the last good one, so the list comes back as it was, or
    // the empty state shows if there were none.
    if (!ok) {
        rebuild();
        co_return;
    }
    m_tickets = tickets;
    if (autoRedirect) {
        QList<QJsonObject> open;
        for (const QJsonObject &t : std::as_const(m_tickets))
            if (!closedTicket(t))
                open << t;
        // Closed tickets do not count: of three tickets with two closed, one is open and its chat
        // is opened in place of the list. With none or several open the user has to choose, so the
        // list stays. The rebuild first takes the loader off the page.
        if (open.size() == 1) {
            rebuild();
            if (m_deps.navigator) {
                const SupportChatRoute chat{fieldText(open.first(), "id")};
                m_deps.navigator->back(this);
                m_deps.navigator->open(this, chat);
            }
            co_return;
        }
    }
    rebuild();
}

void ContactSupportScreen::openThread(const QString &id)
{
    if (!m_deps.navigator)
        return;
    QPointer<ContactSupportScreen> self = this;
    // The callback reloads the list so that unread counts and last messages are read again. It
    // passes false, since a redirect here would send the user back into the sole open thread. The
    // page may be gone by then, hence the QPointer.
    m_deps.navigator->open(this, SupportChatRoute{id}, [self](const QVariant &) {
        if (self)
            Guarded::startDetached(self->load(false));
    });
}

void ContactSupportScreen::openNewTicket()
{
    QPointer<ContactSupportScreen> self = this;
    auto *sheet = new NewTicketSheet(this, m_deps.api, [self](QString id) {
        if (!self)
            return;
        // Must not redirect: the new ticket may be the only open one, and load(true) would then
        // open its chat on top of the openThread() call below.
        Guarded::startDetached(self->load(false));
        self->openThread(id);
    });
    sheet->open(this);
}

QWidget *ContactSupportScreen::buildCard(const QJsonObject &ticket)
{
    const SupportTexts s(l10nOf(this));
    const bool closed = closedTicket(ticket);
    // JSON numbers are held as doubles, so isDouble() is the test for a number. A missing, null or
    // text count is taken as 0, and the card is drawn as read.
    const QJsonValue unreadValue = ticket.value(QStringLiteral("unreadCount"));
    const int unread = unreadValue.isDouble() ? unreadValue.toInt() : 0;
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *badge = new KivoTint;
    badge->setFixedSize(42, 42);
    badge->setAlignment(Qt::AlignCenter);
    const QRgb badgeColour = closed ? KivoColors::muted : KivoColors::accent;
    badge->setFill(QColor::fromRgba(badgeColour), 0.12);
    // Half of the fixed size of 42, which makes the badge a circle. The unread count below does
    // the same with 9 for 18.
    badge->setRadius(21);
    badge->setPixmap(KivoIcons::material(closed ? QStringLiteral("check_circle") : QStringLiteral("support_agent"),
                                         QColor::fromRgba(badgeColour), 22)
                         .pixmap(22, 22));
    row->addWidget(badge);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *subject = new KivoElidedLabel(fieldText(ticket, "subject"));
    subject->setObjectName(QStringLiteral("ticketSubject"));
    subject->setFont(AppTextStyles::label().withWeight(unread >= 1 ? 700 : 500).font());
    top->addWidget(subject, 1);
    // A ticket without a readable last message time shows when it was created. With neither, the
    // card has no time label at all.
    std::optional<QDateTime> when = parsed(ticket, "lastMessageAt");
    if (!when)
        when = parsed(ticket, "createdAt");
    if (when) {
        QLabel *time = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("ticketTime"));
        // deps.now can stand in for the system clock, which fixes what "today" means to
        // formatTime().
        time->setText(
            formatTime(*when, m_deps.now ? m_deps.now() : QDateTime::currentDateTime(), l10nOf(this).isFrench()));
        top->addWidget(time);
    }
    lines->addLayout(top);
    auto *bottom = new QHBoxLayout;
    auto *last = new KivoElidedLabel(fieldText(ticket, "lastMessage"));
    last->setObjectName(QStringLiteral("ticketLastMessage"));
    last->setFont(AppTextStyles::bodySmall().font());
    // Unread, in the text colour of the theme; read, as a caption.
    if (unread < 1)
        AppStyle::mark(last, AppStyle::Look::caption);
    bottom->addWidget(last, 1);
    if (unread >= 1) {
        auto *count = new KivoTint(QString::number(unread));
        count->setObjectName(QStringLiteral("ticketUnread"));
        count->setTextFormat(Qt::PlainText);
        count->setFont(AppTextStyles::caption().font());
        count->setTextColour(Qt::white);
        count->setFixedSize(18, 18);
        count->setAlignment(Qt::AlignCenter);
        count->setFill(QColor::fromRgba(KivoColors::accent));
        count->setRadius(9);
        bottom->addWidget(count);
    }
    if (closed) {
        auto *tag = new KivoTag(s.closed(), QColor::fromRgba(KivoColors::secondaryText));
        tag->setObjectName(QStringLiteral("ticketClosed"));
        bottom->addWidget(tag);
    }
    lines->addLayout(bottom);
    row->addLayout(lines, 1);
    auto *chevron = new QLabel;
    chevron->setPixmap(KivoIcons::material(QStringLiteral("chevron_right"), QColor::fromRgba(KivoColors::secondaryText))
                           .pixmap(20, 20));
    row->addWidget(chevron);
    auto *card = new KivoCard(inner);
    card->setPadding(QMargins(14, 12, 14, 12));
    if (unread >= 1)
        card->setBorderColor(QColor::fromRgba(KivoColors::accent));
    auto *press = new KivoPressable(card);
    // The id is copied into the tap handler because ticket refers to an element of m_tickets, and
    // the next load replaces that list.
    const QString id = fieldText(ticket, "id");
    press->setObjectName(QStringLiteral("ticket_") + id);
    press->setCursor(Qt::PointingHandCursor);
    press->setOnTap([this, id] { openThread(id); });
    m_cards.insert(id, press);
    return press;
}

void ContactSupportScreen::rebuild()
{
    const SupportTexts s(l10nOf(this));
    // These pointers belong to the body about to be replaced, so they are dropped first;
    // buildCard() fills the map again, and it stays empty while the loader or the empty state is
    // shown.
    m_cards.clear();
    // Loading is tested before emptiness. In the other order the first load, with no tickets held
    // yet, would tell the user there are no conversations.
    if (m_loading) {
        auto *loader = new KivoLoading(36);
        loader->setObjectName(QStringLiteral("supportLoading"));
        setBody(loader);
        // Each branch raises the button after setBody(), so that the new body does not cover it. A
        // new branch has to do the same.
        m_fab->raise();
        return;
    }
    if (m_tickets.isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("support_agent"), QColor::fromRgba(KivoColors::accent)), s.noneYet(),
            s.noneLine(), s.start(), [this] { openNewTicket(); });
        empty->setObjectName(QStringLiteral("noConversations"));
        setBody(empty);
        m_fab->raise();
        return;
    }
    const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("ticketList"));
    // The wide bottom margin lets the last card scroll clear of the floating button.
    column.layout->setContentsMargins(0, 12, 0, 100);
    for (const QJsonObject &t : std::as_const(m_tickets)) {
        column.layout->addWidget(buildCard(t));
        column.layout->addSpacing(8);
    }
    column.layout->addStretch(1);
    KivoPullToRefresh::attach(column.root, [this] { Guarded::startDetached(load(false)); });
    setBody(column.root);
    m_fab->raise();
}

// ---- the new conversation ---------------------------------------------------------------

NewTicketSheet::NewTicketSheet(QWidget *openedFrom, std::shared_ptr<SupportApi> api,
                               std::function<void(QString)> created)
    : KivoSheetContent(openedFrom), m_api(std::move(api)), m_created(std::move(created))
{
    setObjectName(QStringLiteral("newTicketSheet"));
    const SupportTexts s(l10nOf(openedFrom));
    auto *head = new QHBoxLayout;
    QLabel *title = kivoLabel(AppTextStyles::heading4(), textColor());
    title->setText(s.newConversation());
    head->addWidget(title, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setAutoRaise(true);
    close->setIcon(KivoIcons::material(QStringLiteral("close"), mutedColor()));
    connect(close, &QToolButton::clicked, this, [this] { reject(); });
    head->addWidget(close);
    body()->addLayout(head);
    KivoTextField::Options subject;
    subject.label = s.subject();
    m_subject = new KivoTextField(subject);
    m_subject->setObjectName(QStringLiteral("ticketSubjectField"));
    KivoTextField::Options message;
    message.label = s.message();
    message.maxLines = 5;
    m_message = new KivoTextField(message);
    m_message->setObjectName(QStringLiteral("ticketMessageField"));
    // Typing in either field hides the message of the last failed attempt, which no longer
    // describes what is in the form.
    m_subject->setOnChanged([this](const QString &) { setError(QString()); });
    m_message->setOnChanged([this](const QString &) { setError(QString()); });
    body()->addWidget(m_subject);
    body()->addSpacing(12);
    body()->addWidget(m_message);
    m_error = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::failure)), std::nullopt,
                        QStringLiteral("ticketError"));
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    body()->addWidget(m_error);
    body()->addSpacing(12);
    m_send = new KivoButton(s.send(), [this] { Guarded::startDetached(submit()); });
    m_send->setObjectName(QStringLiteral("ticketSend"));
    body()->addWidget(m_send);
    setInitialFocus(m_subject->editor());
}

// isVisible() also needs the parents to be shown, so this gives an empty string while the sheet
// itself is not on screen, even if an error text is set.
QString NewTicketSheet::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void NewTicketSheet::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QCoro::Task<> NewTicketSheet::submit()
{
    // A second tap while a request is under way is dropped; otherwise it would create a second
    // ticket. The flag is set before the first co_await, so there is no gap between test and set.
    if (m_submitting)
        co_return;
    const SupportTexts s(l10nOf(this));
    const QString subject = m_subject->text().trimmed();
    const QString message = m_message->text().trimmed();
    if (subject.isEmpty()) {
        setError(s.subjectRequired());
        co_return;
    }
    // Counts the trimmed text, so padding does not help: "need help" with spaces around it is 9
    // and is refused, "need help!" is 10 and goes through. The subject is checked first, so one
    // error shows at a time.
    if (message.size() < 10) {
        setError(s.tooShort());
        co_return;
    }
    QPointer<NewTicketSheet> self = this;
    m_submitting = true;
    m_send->setLoading(true);
    setError(QString());
    // Both are copied into the coroutine because the sheet can go away before they are used: api
    // during the wait, created once accept() has closed the sheet.
    std::shared_ptr<SupportApi> api = m_api;
    std::function<void(QString)> created = m_created;
    try {
        if (!api)
            throw std::runtime_error("no support client");
        auto request = api->createTicket(QStringLiteral("contact"), subject, message);
        const QString id = co_await std::move(request);
        // If the sheet is gone when the answer lands, created is not called, and the list neither
        // reloads nor opens the thread.
        if (!self)
            co_return;
        // The sheet's own state is put back before accept(), after which its members are no longer
        // touched.
        m_submitting = false;
        m_send->setLoading(false);
        accept();
        if (created)
            created(id);
        co_return;
    } catch (const ApiRequestError &) {
        logErrorPrivately(std::current_exception());
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Support] creating a ticket"), std::current_exception());
    }
    // Reached only after a failure. The fields keep their text and the button works again, so the
    // user can send the same message once more.
    if (!self)
        co_return;
    setError(s.notCreated());
    m_submitting = false;
    m_send->setLoading(false);
}

// ---- one conversation -------------------------------------------------------------------

SupportChatScreen::SupportChatScreen(Dependencies deps, QString ticketId, QWidget *parent)
    : KivoPage(parent), m_deps(std::move(deps)), m_ticketId(std::move(ticketId))
{
    setObjectName(QStringLiteral("supportChatScreen"));
    // Puts a caption under the title: the title label leaves the bar, goes into a small column
    // with the caption, and that column takes its old place. The index is read before the removal,
    // since the label has none afterwards. The cast relies on the app bar using a box layout.
    auto *bar = static_cast<QBoxLayout *>(appBar()->layout());
    const int at = bar->indexOf(titleLabel());
    bar->removeWidget(titleLabel());
    auto *heading = new QWidget(appBar());
    auto *lines = new QVBoxLayout(heading);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    titleLabel()->setParent(heading);
    lines->addWidget(titleLabel());
    m_caption = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                          QStringLiteral("chatCaption"), heading);
    lines->addWidget(m_caption);
    bar->insertWidget(at, heading, 1);
    m_poll.setInterval(m_deps.pollMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { Guarded::startDetached(poll()); });
    m_poll.start();
    // Needs m_caption, which rebuild() writes to, so it comes after the heading is built.
    retranslate();
    Guarded::startDetached(load());
}

void SupportChatScreen::resizeEvent(QResizeEvent *event)
{
    KivoPage::resizeEvent(event);
    // Bubbles take at most 72% of the page but never less than 200: a page 500 wide gives 360, one
    // 250 wide gives 180 and so 200. rebuild() uses the same formula for new bubbles, and the two
    // have to stay equal or bubbles change width at the first resize.
    const int maxWidth = qMax(200, int(width() * 0.72));
    if (m_list)
        for (QFrame *bubble : m_list->findChildren<QFrame *>())
            if (bubble->objectName() == QLatin1String("userMessage") ||
                bubble->objectName() == QLatin1String("supportMessage"))
                bubble->setMaximumWidth(maxWidth);
}

bool SupportChatScreen::isClosed() const
{
    return closedTicket(m_ticket);
}

void SupportChatScreen::retranslate()
{
    rebuild();
}

QCoro::Task<> SupportChatScreen::load()
{
    QPointer<SupportChatScreen> self = this;
    std::shared_ptr<SupportApi> api = m_deps.api;
    const quint64 generation = ++m_generation;
    try {
        if (!api)
            throw std::runtime_error("no support client");
        auto request = api->thread(m_ticketId);
        const SupportApi::Thread thread = co_await std::move(request);
        if (!self)
            co_return;
        if (generation == m_generation) {
            m_ticket = thread.ticket;
            m_messages = thread.messages;
        }
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Support] reading a ticket"), std::current_exception());
        if (!self)
            co_return;
    }
    // Done after a failure or an outdated answer too, so the loader never stays. After a failed
    // first read the page shows an empty open thread, and a later poll that finds messages fills
    // it.
    m_loading = false;
    rebuild();
    scrollToBottom();
}

QCoro::Task<> SupportChatScreen::poll()
{
    // The first read speaks for the thread until it lands: a poll started under it would
    // make it drop what it read and leave the thread empty on screen.
    if (m_loading)
        co_return;
    QPointer<SupportChatScreen> self = this;
    std::shared_ptr<SupportApi> api = m_deps.api;
    const quint64 generation = ++m_generation;
    try {
        if (!api)
            throw std::runtime_error("no support client");
        auto request = api->thread(m_ticketId);
        const SupportApi::Thread thread = co_await std::move(request);
        // A later read or a message sent since speaks for the thread now.
        if (!self || generation != m_generation || thread.messages.size() == m_messages.size())
            co_return;
        m_messages = thread.messages;
        m_ticket = thread.ticket;
        rebuild();
        scrollToBottom();
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[Support] polling a ticket"), std::current_exception());
        // a failed poll is silent; the next tick tries again
    }
}

QCoro::Task<> SupportChatScreen::send()
{
    // There is no input while the page loads or the ticket is closed, and a missing input counts
    // as empty text. Together with m_sending this allows one message on its way at a time.
    const QString content = m_input ? m_input->toPlainText().trimmed() : QString();
    if (content.isEmpty() || m_sending)
        co_return;
    QPointer<SupportChatScreen> self = this;
    m_sending = true;
    // A read of the thread started before this message does not hold it.
    ++m_generation;
    // With the draft empty and m_sending set, the rebuild below does not carry the typed text
    // over, and the field comes up empty.
    m_draft.clear();
    const QDateTime now = QDateTime::currentDateTime();
    // A local id marks the message until the server answers. The stored message then takes its
    // place in the list, or a failure finds it by this id and removes it.
    const QString tempId = QStringLiteral("tmp_%1").arg(now.toMSecsSinceEpoch());
    m_messages << QJsonObject{{QStringLiteral("id"), tempId},
                              {QStringLiteral("senderType"), QStringLiteral("user")},
                              {QStringLiteral("content"), content},
                              {QStringLiteral("createdAt"), now.toString(Qt::ISODateWithMs)}};
    rebuild();
    scrollToBottom();
    std::shared_ptr<SupportApi> api = m_deps.api;
    try {
        if (!api)
            throw std::runtime_error("no support client");
        auto request = api->sendMessage(m_ticketId, content);
        const QJsonObject stored = co_await std::move(request);
        if (!self)
            co_return;
        // Nor does a read started while it was on its way.
        ++m_generation;
        for (QJsonObject &m : m_messages)
            if (fieldText(m, "id") == tempId)
                m = stored;
    } catch (...) {
        if (!self)
            co_return;
        // Runs from the end because removeAt() shifts the later elements down, and a forward loop
        // would skip one.
        for (qsizetype i = m_messages.size() - 1; i >= 0; --i)
            if (fieldText(m_messages.at(i), "id") == tempId)
                m_messages.removeAt(i);
        // Hands the text to the next rebuild, which puts it back in the field so that it need not
        // be typed again.
        m_draft = content;
        logErrorPrivately(std::current_exception());
        kivoShowSnackBar(this, SupportTexts(l10nOf(this)).notSent(), QColor::fromRgba(KivoColors::failure));
    }
    m_sending = false;
    rebuild();
    if (m_input && !m_draft.isEmpty())
        m_input->moveCursor(QTextCursor::End);
}

void SupportChatScreen::rebuild()
{
    const SupportTexts s(l10nOf(this));
    const QString subject = fieldText(m_ticket, "subject");
    setTitle(subject.isEmpty() ? s.support() : subject);
    m_caption->setText(isClosed() ? s.closed() : s.kivoSupport());
    AppStyle::mark(m_caption, isClosed() ? AppStyle::Look::faint : AppStyle::Look::caption);
    // The field is made anew each time, so a poll that brings a message would wipe half-typed text
    // without this. A draft already set, as after a failed send, wins over the field; while
    // sending, the field's text has just been sent and is not kept.
    if (m_input && m_draft.isEmpty() && !m_sending)
        m_draft = m_input->toPlainText();
    // Cleared once the old text is read, because the new body may lack them: the loader has none
    // of the three, an empty thread has no list and a closed one no input or send button.
    m_list = nullptr;
    m_input = nullptr;
    m_send = nullptr;
    if (m_loading) {
        auto *loader = new KivoLoading(36);
        loader->setObjectName(QStringLiteral("chatLoading"));
        setBody(loader);
        return;
    }
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_messages.isEmpty()) {
        QLabel *empty = kivoLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                  QStringLiteral("chatEmpty"));
        empty->setText(s.startThread());
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty, 1);
    } else {
        const Column column = makeColumn(KivoPage::kListWidth, QStringLiteral("chatList"));
        column.layout->addSpacing(12);
        const int maxWidth = qMax(200, int(width() * 0.72));
        for (const QJsonObject &m : std::as_const(m_messages)) {
            // Any other sender, or none, is drawn as support. The stretch before or after the
            // bubble sets the side: the user's on the right, support's on the left.
            const bool user = fieldText(m, "senderType") == QLatin1String("user");
            auto *row = new QHBoxLayout;
            auto *bubble = new QFrame;
            const QString name = user ? QStringLiteral("userMessage") : QStringLiteral("supportMessage");
            bubble->setObjectName(name);
            bubble->setAttribute(Qt::WA_StyledBackground, true);
            AppStyle::mark(bubble, user ? AppStyle::Look::myBubble : AppStyle::Look::theirBubble);
            bubble->setMaximumWidth(maxWidth);
            auto *inner = new QVBoxLayout(bubble);
            inner->setContentsMargins(14, 10, 14, 8);
            inner->setSpacing(4);
            KivoTextStyle style =
                AppTextStyles::bodyMedium(user ? std::optional<QColor>(QColor(Qt::white)) : std::nullopt).withSize(14);
            style.height = 1.4;
            QLabel *content = kivoLabel(style, std::nullopt, QStringLiteral("messageText"));
            content->setText(fieldText(m, "content"));
            content->setWordWrap(true);
            inner->addWidget(content);
            // A message whose time does not parse is shown without one.
            if (const auto when = parsed(m, "createdAt")) {
                QLabel *time = kivoLabel(AppTextStyles::caption(user ? KivoColors::withOpacity(KivoColors::white, 0.8)
                                                                     : QColor::fromRgba(KivoColors::secondaryText))
                                             .withSize(11),
                                         std::nullopt, QStringLiteral("messageTime"));
                time->setText(when->time().toString(u"HH:mm"));
                time->setAlignment(user ? Qt::AlignRight : Qt::AlignLeft);
                inner->addWidget(time);
            }
            if (user)
                row->addStretch(1);
            row->addWidget(bubble);
            if (!user)
                row->addStretch(1);
            column.layout->addLayout(row);
            column.layout->addSpacing(10);
        }
        column.layout->addStretch(1);
        m_list = column.root;
        layout->addWidget(column.root, 1);
    }
    // A closed thread gets the band in place of the input bar. m_input then stays null, which also
    // makes send() return at once.
    if (isClosed()) {
        QLabel *band = kivoLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)), std::nullopt,
                                 QStringLiteral("chatClosedBand"));
        band->setText(s.threadClosed());
        band->setAlignment(Qt::AlignCenter);
        AppStyle::mark(band, AppStyle::Look::fillBand);
        layout->addWidget(band);
    } else {
        auto *bar = new QWidget;
        bar->setObjectName(QStringLiteral("chatInputBar"));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(16, 8, 16, 14);
        row->setSpacing(8);
        m_input = new QPlainTextEdit;
        m_input->setObjectName(QStringLiteral("chatInput"));
        m_input->setPlaceholderText(s.hint());
        m_input->setPlainText(m_draft);
        m_input->setFixedHeight(64);
        AppStyle::mark(m_input, AppStyle::Look::chatField);
        row->addWidget(m_input, 1);
        m_send = new QToolButton;
        m_send->setObjectName(QStringLiteral("chatSend"));
        m_send->setFixedSize(42, 42);
        m_send->setCursor(Qt::PointingHandCursor);
        // The button's state is fixed when it is made, so each change of m_sending has to be
        // followed by a rebuild, as send() does at its start and end.
        m_send->setEnabled(!m_sending);
        AppStyle::mark(m_send, AppStyle::Look::sendButton);
        m_send->setIcon(
            KivoIcons::material(m_sending ? QStringLiteral("hourglass_empty") : QStringLiteral("send"), Qt::white));
        connect(m_send, &QToolButton::clicked, this, [this] { Guarded::startDetached(send()); });
        row->addWidget(m_send);
        layout->addWidget(bar);
    }
    // The text now lives in the new field. A draft left here would win at the next rebuild and
    // overwrite what was typed since.
    m_draft.clear();
    setBody(body);
}

// Call it after rebuild(), which sets m_list to the new column. The pointer is null when the
// thread has no messages, so kivoScrollToEnd() has to accept null.
void SupportChatScreen::scrollToBottom()
{
    kivoScrollToEnd(m_list, 250);
}
