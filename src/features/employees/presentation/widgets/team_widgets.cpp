/*
 * Draws the team's cards and runs the two sheets for inviting someone and for handing over a PIN.
 * A card is built once from a copy of the member; it reports clicks through the Actions it was
 * given, and the screen builds new cards when the data, language or theme changes. The invitation
 * sheet checks its fields and ends by accept() with the trimmed values. showTempPin() opens the
 * PIN sheet and suspends its coroutine until that sheet finishes or is destroyed.
 */
#include "features/employees/presentation/widgets/team_widgets.h"

#include "core/bloc/store_state.h"
#include "core/router/app_router.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/kivo_text_field.h"
#include "features/employees/presentation/employees_strings.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <coroutine>

namespace {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    TeamLook::style(l, font, color);
    return l;
}

} // namespace

// ---- TeamLook ---------------------------------------------------------------------------------

namespace TeamLook {

// The colour is looked up at the call, so a widget styled with it keeps the old one after a theme
// change until it is styled again.
QColor text(const QWidget *context)
{
    return QColor::fromRgba(AppTheme::isDark(context) ? KivoColors::textDark : KivoColors::textLight);
}

QColor muted(const QWidget *context)
{
    return QColor::fromRgba(AppTheme::isDark(context) ? KivoColors::muted : KivoColors::secondaryText);
}

QColor page(const QWidget *context)
{
    return QColor::fromRgba(AppTheme::isDark(context) ? KivoColors::pageDark : KivoColors::pageLight);
}

// Starts from the label's own palette so that the other roles stay as they are. The two text roles
// are set together so that neither keeps the old colour.
void style(QLabel *label, const QFont &font, const QColor &color)
{
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
}

} // namespace TeamLook

// ---- EmployeeAvatar -----------------------------------------------------------------------------

EmployeeAvatar::EmployeeAvatar(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
}

void EmployeeAvatar::set(const QString &text, const QColor &color)
{
    m_text = text;
    m_color = color;
    update();
}

// Paints a disc in m_color at 15 per cent opacity, then either a trophy or the text on top,
// depending on whether m_text is one of the medal emoji.
void EmployeeAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoColors::withOpacity(m_color, 0.15));
    p.drawEllipse(QRectF(rect()));
    // The three best sellers' medals are drawn as a trophy in their metal: not every machine
    // has a font holding the medal emoji.
    static const QHash<QString, QRgb> medals{{QStringLiteral("🥇"), KivoColors::medalGold},
                                             {QStringLiteral("🥈"), KivoColors::medalSilver},
                                             {QStringLiteral("🥉"), KivoColors::medalBronze}};
    if (const auto medal = medals.constFind(m_text); medal != medals.constEnd()) {
        // For a size of 44 the inset is 9.68 on each side, which leaves a trophy about 24.6 wide.
        const qreal inset = m_size * 0.22;
        // If the icon cannot be drawn, the code falls through and the emoji itself is drawn as
        // text.
        if (KivoIcons::drawMaterial(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                    QStringLiteral("emoji_events"), QColor::fromRgba(*medal)))
            return;
    }
    QFont font = AppTextStyles::heading4().font();
    // A size of 44 gives 18.48, cut to 18 pixels; below a size of 24 the minimum of 10 takes over,
    // as with 20, where the result would be 8.
    font.setPixelSize(qMax(10, int(m_size * 0.42)));
    p.setFont(font);
    // The disc was painted with no pen, and text drawn without one would not show.
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---- EmployeeCard -------------------------------------------------------------------------------

EmployeeCard::EmployeeCard(const EmployeeModel &member, const KivoCurrency &currency, Actions actions, QWidget *parent)
    : KivoListItem(nullptr, actions.open, parent), m_member(member)
{
    const EmployeesStrings s(l10nOf(parent ? parent : this));
    // Colours and icons are chosen once, here, which is why the screen builds new cards after a
    // theme change.
    const QColor ink = TeamLook::text(parent);
    const QColor muted = TeamLook::muted(parent);
    auto *content = new QWidget(this);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    const bool pending = member.isPending();
    m_avatar = new EmployeeAvatar(44, content);
    // The order sets the priority: "?" without a name, then the first letter in upper case, then a
    // medal for ranks 1 to 3. The name "anna" at rank 5 gives "A", at rank 2 the silver medal.
    QString letter = QStringLiteral("?");
    if (member.fullName && !member.fullName->isEmpty())
        letter = member.fullName->left(1).toUpper();
    if (member.rank == 1)
        letter = QStringLiteral("🥇");
    else if (member.rank == 2)
        letter = QStringLiteral("🥈");
    else if (member.rank == 3)
        letter = QStringLiteral("🥉");
    m_avatar->set(letter, pending ? QColor::fromRgba(KivoColors::warning) : QColor::fromRgba(KivoColors::accent));
    row->addWidget(m_avatar, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    const QString name =
        member.fullName && !member.fullName->isEmpty() ? *member.fullName : member.email.value_or(QString());
    m_name = label(name, AppTextStyles::label().font(), ink, content);
    m_name->setObjectName(QStringLiteral("memberName"));
    nameRow->addWidget(m_name);
    // Optional parts are created only when they apply; otherwise their pointers stay null, and the
    // getters below rely on that.
    if (pending) {
        m_pendingTag = new KivoTag(s.pending(), QColor::fromRgba(KivoColors::warning), content);
        nameRow->addWidget(m_pendingTag, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    if (member.email && !member.email->isEmpty()) {
        m_email = label(*member.email, AppTextStyles::bodySmall().font(), muted, content);
        column->addWidget(m_email);
    }
    if (member.salespersonCode) {
        m_code = label(s.code(*member.salespersonCode), AppTextStyles::caption().font(), muted, content);
        column->addWidget(m_code);
    }
    // Does not depend on the pending tag: what counts is that the member is a salesperson whose
    // invitation e-mail is not marked as sent.
    if (member.isSalesperson() && !member.inviteEmailSent) {
        m_inviteLine = new QWidget(content);
        auto *inviteRow = new QHBoxLayout(m_inviteLine);
        inviteRow->setContentsMargins(0, 4, 0, 0);
        inviteRow->setSpacing(8);
        auto *pill = new QLabel(s.inviteNotSent(), m_inviteLine);
        pill->setObjectName(QStringLiteral("inviteNotSent"));
        pill->setFont(AppTextStyles::labelSmall().font());
        AppStyle::mark(pill, AppStyle::Look::warningChip);
        inviteRow->addWidget(pill);
        m_resend = new QPushButton(s.resend(), m_inviteLine);
        m_resend->setObjectName(QStringLiteral("resendInvite"));
        m_resend->setCursor(Qt::PointingHandCursor);
        m_resend->setFlat(true);
        AppStyle::mark(m_resend, AppStyle::Look::textButton);
        // The callback is copied, so it does not depend on the actions argument after the
        // constructor returns. Without one the button is still there but does nothing.
        if (actions.resend)
            connect(m_resend, &QPushButton::clicked, this, [cb = actions.resend] { cb(); });
        inviteRow->addWidget(m_resend);
        inviteRow->addStretch(1);
        column->addWidget(m_inviteLine);
    }
    row->addLayout(column, 1);

    auto *figures = new QVBoxLayout;
    figures->setSpacing(2);
    // A missing figure and a zero are treated alike and leave the line out; the dereference below
    // is valid because a value above 0 must be present.
    if (member.totalRevenue.value_or(0) > 0) {
        m_revenue = label(currency.format(*member.totalRevenue), AppTextStyles::label().font(),
                          QColor::fromRgba(KivoColors::success), content);
        m_revenue->setAlignment(Qt::AlignRight);
        figures->addWidget(m_revenue);
    }
    if (member.totalSales.value_or(0) > 0) {
        m_sales = label(s.sales(*member.totalSales), AppTextStyles::caption().font(), muted, content);
        m_sales->setAlignment(Qt::AlignRight);
        figures->addWidget(m_sales);
    }
    figures->addStretch(1);
    row->addLayout(figures);

    m_menuButton = new QToolButton(content);
    m_menuButton->setObjectName(QStringLiteral("memberMenu"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setIcon(KivoIcons::material(QStringLiteral("more_vert"), muted));
    m_menuButton->setIconSize(QSize(20, 20));
    m_menu = new QMenu(m_menuButton);
    m_manage = m_menu->addAction(KivoIcons::material(QStringLiteral("settings"), ink), s.manageSettings());
    m_remove =
        m_menu->addAction(KivoIcons::material(QStringLiteral("person_remove"), QColor::fromRgba(KivoColors::failure)),
                          s.removeEmployee());
    if (actions.manage)
        connect(m_manage, &QAction::triggered, this, [cb = actions.manage] { cb(); });
    if (actions.remove)
        connect(m_remove, &QAction::triggered, this, [cb = actions.remove] { cb(); });
    // The menu opens without a nested event loop.
    connect(m_menuButton, &QToolButton::clicked, this,
            [this] { m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); });
    row->addWidget(m_menuButton, 0, Qt::AlignTop);

    // The base was constructed with a null child because the content needs this card as its
    // parent; it is handed over once complete.
    setChild(content);
}

QString EmployeeCard::nameText() const
{
    return m_name->text();
}

// A line that was left out reads as an empty string; the code, revenue and sales getters below
// work the same way.
QString EmployeeCard::emailText() const
{
    return m_email ? m_email->text() : QString();
}

QString EmployeeCard::codeText() const
{
    return m_code ? m_code->text() : QString();
}

bool EmployeeCard::showsPendingTag() const
{
    return m_pendingTag != nullptr;
}

bool EmployeeCard::showsInviteLine() const
{
    return m_inviteLine != nullptr;
}

QString EmployeeCard::revenueText() const
{
    return m_revenue ? m_revenue->text() : QString();
}

QString EmployeeCard::salesText() const
{
    return m_sales ? m_sales->text() : QString();
}

// ---- InviteEmployeeSheet ------------------------------------------------------------------------

InviteEmployeeSheet::InviteEmployeeSheet(QWidget *openedFrom) : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("inviteSheet"));
    const EmployeesStrings s(l10nOf(openedFrom));
    auto *title = label(s.inviteEmployee(), AppTextStyles::heading3().font(), textColor(), this);
    body()->addWidget(title);
    KivoTextField::Options name;
    name.hint = s.nameHint();
    name.capitalization = KivoTextCapitalization::words;
    m_name = new KivoTextField(name, this);
    m_name->setObjectName(QStringLiteral("inviteName"));
    body()->addWidget(m_name);
    KivoTextField::Options email;
    email.hint = s.emailHint();
    email.keyboardType = KivoKeyboardType::email;
    m_email = new KivoTextField(email, this);
    m_email->setObjectName(QStringLiteral("inviteEmail"));
    body()->addWidget(m_email);
    m_send = new KivoButton(
        s.sendInvitation(), [this] { submit(); }, this);
    m_send->setObjectName(QStringLiteral("sendInvitation"));
    m_send->setIcon(KivoIcons::material(QStringLiteral("send"), QColor::fromRgba(KivoColors::white)));
    body()->addSpacing(4);
    body()->addWidget(m_send);
    // The e-mail field's submitted signal does the same as the button, so both go through one
    // check.
    connect(m_email, &KivoTextField::submitted, this, [this] { submit(); });
    setInitialFocus(m_name->editor());
}

bool InviteEmployeeSheet::isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+$"));
    return pattern.match(email.trimmed()).hasMatch();
}

void InviteEmployeeSheet::submit()
{
    // The button and the e-mail field both lead here, so a second call after accept() must not
    // finish the sheet twice.
    if (isFinished())
        return;
    const EmployeesStrings s(l10nOf(this));
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    // Both fields are checked before returning, so that their errors show together. An empty error
    // text stands for no error, which also clears a message left by an earlier try.
    m_name->setErrorText(name.isEmpty() ? s.required() : QString());
    if (email.isEmpty())
        m_email->setErrorText(s.required());
    else if (!isValidEmail(email))
        m_email->setErrorText(s.invalidEmail());
    else
        m_email->setErrorText({});
    if (m_name->hasError() || m_email->hasError())
        return;
    KivoHaptics::mediumImpact();
    // Stored before accept(), because the finished handler asks the sheet for the name and e-mail.
    m_acceptedName = name;
    m_acceptedEmail = email;
    accept();
}

// ---- TempPinSheet -------------------------------------------------------------------------------

QString TempPinSheet::spaced(const QString &pin)
{
    // For display only: "4821" becomes "4 8 2 1". The plain PIN is kept in m_pin.
    QStringList characters;
    for (const QChar c : pin)
        characters << QString(c);
    return characters.join(QLatin1Char(' '));
}

TempPinSheet::TempPinSheet(QWidget *openedFrom, bool emailSent, const QString &name, const QString &tempPin)
    : KivoSheetContent(openedFrom), m_pin(tempPin)
{
    setObjectName(QStringLiteral("tempPinSheet"));
    const EmployeesStrings s(l10nOf(openedFrom));
    body()->addWidget(label(s.giveThemThisPin(), AppTextStyles::heading3().font(), textColor(), this));
    m_instructions = label(s.pinInstructions(name), AppTextStyles::bodyMedium().font(), mutedColor(), this);
    m_instructions->setWordWrap(true);
    body()->addWidget(m_instructions);

    auto *frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("pinFrame"));
    frame->setAttribute(Qt::WA_StyledBackground);
    AppStyle::mark(frame, AppStyle::Look::accentPanel);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(16, 18, 16, 18);
    m_pinLabel = label(spaced(tempPin), AppTextStyles::mono(32).font(), textColor(), frame);
    m_pinLabel->setObjectName(QStringLiteral("tempPin"));
    m_pinLabel->setAlignment(Qt::AlignCenter);
    frameLayout->addWidget(m_pinLabel);
    m_box = new KivoPressable(frame, this);
    m_box->setObjectName(QStringLiteral("pinBox"));
    m_box->setCursor(Qt::PointingHandCursor);
    m_box->setToolTip(s.copied());
    m_box->setOnTap([this] { copyPin(); });
    body()->addSpacing(4);
    body()->addWidget(m_box);

    // With the e-mail sent m_warning stays null, which is what showsWarning() tests.
    if (!emailSent) {
        m_warning = new QWidget(this);
        auto *row = new QHBoxLayout(m_warning);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *icon = new QLabel(m_warning);
        icon->setPixmap(
            KivoIcons::material(QStringLiteral("warning_amber"), QColor::fromRgba(KivoColors::warning)).pixmap(20, 20));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text =
            label(s.writeItDown(), AppTextStyles::bodySmall().font(), QColor::fromRgba(KivoColors::warning), m_warning);
        text->setObjectName(QStringLiteral("pinWarning"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        body()->addWidget(m_warning);
    }
    m_done = new KivoButton(
        s.done(), [this] { accept(); }, this);
    m_done->setObjectName(QStringLiteral("pinDone"));
    body()->addSpacing(4);
    body()->addWidget(m_done);
    setInitialFocus(m_done);
}

QString TempPinSheet::shownPin() const
{
    return m_pinLabel->text();
}

QString TempPinSheet::instructions() const
{
    return m_instructions->text();
}

bool TempPinSheet::showsWarning() const
{
    return m_warning != nullptr;
}

void TempPinSheet::copyPin()
{
    KivoHaptics::lightImpact();
    // Copies m_pin and not the label's text, so the spaces added by spaced() do not end up in the
    // clipboard.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_pin);
    kivoShowSnackBar(this, EmployeesStrings(l10nOf(this)).copied(), QColor::fromRgba(KivoColors::success));
}

namespace {
// Resumes the awaiting coroutine when the sheet's content finishes (or goes away).
struct SheetDoneAwaiter {
    explicit SheetDoneAwaiter(KivoSheetContent *s) : sheet(s) {}
    QPointer<KivoSheetContent> sheet;
    QMetaObject::Connection finished, destroyed;

    // A sheet that is gone or already finished must not suspend the coroutine: its signal has
    // passed, and nothing would resume it.
    bool await_ready() const noexcept { return !sheet || sheet->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Both connections are dropped before resuming, since a finished sheet is later destroyed
        // too and a handle may be resumed only once per suspension. This awaiter lives in the
        // coroutine's frame, which resume() can free, so no member may be touched after it.
        auto resume = [this, handle] {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            handle.resume();
        };
        finished = QObject::connect(sheet, &KivoSheetContent::finished, resume);
        // Covers a sheet deleted without finishing, for example together with its parent;
        // otherwise the coroutine would wait forever.
        destroyed = QObject::connect(sheet, &QObject::destroyed, resume);
    }
    void await_resume() const {}
};
} // namespace

// An empty PIN or a null context completes at once with no sheet. Nothing after the await uses
// context, so that widget may be destroyed while the sheet is open.
QCoro::Task<> showTempPin(QWidget *context, bool emailSent, QString name, QString tempPin)
{
    if (tempPin.isEmpty() || !context)
        co_return;
    auto *sheet = new TempPinSheet(context, emailSent, name, tempPin);
    sheet->open(context);
    SheetDoneAwaiter awaiter(sheet);
    co_await awaiter;
}

TempPinSheet *openTempPinSheet(QWidget *context)
{
    if (!context)
        return nullptr;
    // Searches the whole window, since a sheet need not be a direct child of context. A finished
    // sheet can still exist until it is deleted, so it is skipped; null means none is open.
    for (TempPinSheet *sheet : context->window()->findChildren<TempPinSheet *>()) {
        if (!sheet->isFinished())
            return sheet;
    }
    return nullptr;
}
