/*
 * Collects a four-digit PIN and submits it with the e-mail as soon as the last digit is in,
 * without a confirm button. onDigit() locks the pad through m_busy and sends the event; the bloc's
 * state change then makes onAuthState() move to another page or go back to an empty entry with a
 * message. refresh() carries the fields to the widgets and starts the shake, and the shake's
 * completion callback takes the error mark away again.
 */
#include "features/auth/presentation/screens/sales_pin_screen.h"

#include "core/bloc/locale_cubit.h"
#include "core/error/guarded.h"
#include "core/motion/shake_widget.h"
#include "core/session/store_actions.h"
#include "core/theme/app_colors.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"
#include "features/auth/presentation/widgets/sign_in_landing.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kPinLength = 4;

} // namespace

SalesPinScreen::SalesPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &auth, StoreActions *stores,
                               QString email, bool isFirstLogin, LocaleCubit *locale, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_auth(&auth), m_stores(stores), m_locale(locale),
      m_email(std::move(email)), m_isFirstLogin(isFirstLogin)
{
    setObjectName(QStringLiteral("salesPinScreen"));
    setBlockEntrances(false);
    m_column = column();

    m_back = new KivoBackButton([this] { back(); });
    m_back->setObjectName(QStringLiteral("salesPinBack"));
    m_column->addWidget(m_back, 0, Qt::AlignLeft);
    m_column->addStretch(2);

    m_title = new AuthLabel(AppTextStyles::heading2(), AuthTone::primary, this);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setObjectName(QStringLiteral("salesPinTitle"));
    m_column->addWidget(m_title);
    m_column->addSpacing(8);
    m_subtitle =
        new AuthLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)), AuthTone::primary, this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_column->addWidget(m_subtitle);

    const QColor accent = QColor::fromRgba(KivoColors::accent);
    m_noteBox = new AuthTintBox(accent, this);
    auto *noteLayout = new QVBoxLayout(m_noteBox);
    noteLayout->setContentsMargins(16, 12, 16, 12);
    m_note = new AuthLabel(AppTextStyles::bodySmall(accent).withWeight(500), AuthTone::primary, m_noteBox);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setObjectName(QStringLiteral("salesPinNote"));
    noteLayout->addWidget(m_note);
    // The spacing makes up for the missing note: 16 above it and 40 below on a first login, one
    // gap of 64 otherwise. The note itself is created either way, so retranslate() can set its
    // text without a null check.
    if (m_isFirstLogin) {
        auto *noteRow = new QHBoxLayout;
        noteRow->setContentsMargins(40, 16, 40, 0);
        noteRow->addWidget(m_noteBox);
        m_column->addLayout(noteRow);
    } else {
        m_noteBox->hide();
    }
    m_column->addSpacing(m_isFirstLogin ? 40 : 64);

    m_dots = new PinDots(kPinLength, 0, false);
    m_shake = new ShakeWidget(m_dots, this);
    // m_error has to drop before refresh(), which would otherwise start the shake again. m_message
    // is left alone, so the text stays readable after the dots return to normal.
    m_shake->setOnComplete([this] {
        m_error = false;
        m_shake->setShake(false);
        refresh();
    });
    m_column->addWidget(m_shake, 0, Qt::AlignHCenter);
    m_column->addSpacing(16);

    const AuthPinStatus status = authPinStatus(this);
    m_messageView = status.message;
    m_messageView->setObjectName(QStringLiteral("salesPinMessage"));
    m_loading = status.loading;
    m_column->addWidget(status.widget);

    m_column->addStretch(3);
    m_numpad = new CustomNumpad([this](const QString &d) { onDigit(d); }, [this] { onDelete(); }, this);
    m_numpad->setObjectName(QStringLiteral("salesPinPad"));
    m_column->addLayout(authPinPadRow(m_numpad));

    connect(m_auth, &StateHolderBase::stateChanged, this, &SalesPinScreen::onAuthState);
    if (m_locale)
        connect(m_locale, &StateHolderBase::stateChanged, this, &SalesPinScreen::retranslate);
    // Stays last, once the labels and the widgets that refresh() uses exist.
    finishSetup();
}

void SalesPinScreen::onDigit(const QString &digit)
{
    // Keys are ignored while an answer is pending, so the PIN that was sent and the dots on show
    // stay the same.
    if (m_busy || m_pin.size() >= kPinLength)
        return;
    KivoHaptics::lightImpact();
    m_pin += digit;
    m_error = false;
    m_message.reset();
    if (m_pin.size() == kPinLength && m_auth) {
        KivoHaptics::mediumImpact();
        // Raised before the event goes out: an answer that arrives before add() returns then finds
        // the lock set and can release it, instead of being overwritten afterwards.
        m_busy = true;
        refresh();
        Guarded::startDetached(m_auth->add(AuthSalespersonLoginEvent{m_email, m_pin}));
        return;
    }
    refresh();
}

void SalesPinScreen::onDelete()
{
    // On an empty entry delete does nothing at all. A refused PIN empties the entry, so its
    // message survives the delete key and goes away with the next digit.
    if (m_busy || m_pin.isEmpty())
        return;
    KivoHaptics::lightImpact();
    m_pin.chop(1);
    m_error = false;
    m_message.reset();
    refresh();
}

void SalesPinScreen::onAuthState()
{
    if (!m_auth)
        return;
    const AuthState state = m_auth->state();
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    // Neither this answer nor a completed sign-in lowers m_busy, so the pad takes no more keys
    // while the page changes.
    if (const auto *change = state.as<AuthSalespersonRequiresPinChange>()) {
        open(SalesNewPinRoute{change->firstLoginToken});
    } else if (const auto *signedIn = state.as<AuthAuthenticated>()) {
        loadSignedInStores(m_stores, signedIn->stores);
        goTo(Place::salespersonHome);
    } else if (const auto *failed = state.as<AuthLoginFailed>()) {
        m_busy = false;
        m_error = true;
        // Emptied so that the next digit starts a new attempt; a PIN left at four digits would
        // make onDigit() refuse every further key.
        m_pin.clear();
        // A lock that comes without a duration is reported as 15 minutes. Without a lock the text
        // is built from the attempts that remain.
        m_message = failed->locked ? s.tooManyAttempts(failed->lockMinutes.value_or(15))
                                   : s.wrongPin(failed->attemptsRemaining);
        refresh();
    } else if (const auto *error = state.as<AuthError>()) {
        m_busy = false;
        m_error = true;
        m_pin.clear();
        // This one code has a text of its own; other failures get theirs from pinRefusal().
        m_message = error->failure.code == QLatin1String("ACCOUNT_DEACTIVATED") ? s.accessDeactivated()
                                                                                : s.pinRefusal(error->failure);
        refresh();
    }
}

void SalesPinScreen::refresh()
{
    m_dots->setFilledCount(int(m_pin.size()));
    m_dots->setHasError(m_error);
    // refresh() can run again while the dots are still shaking, for instance on a language change,
    // so the shake is started only when it is not under way. Switching it off is left to the
    // completion callback.
    if (m_error && !m_shake->shake())
        m_shake->setShake(true);
    m_messageView->setMessage(m_message.value_or(QString()));
    m_loading->setVisible(m_busy);
}

void SalesPinScreen::retranslate()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    m_title->setText(s.enterYourPin());
    m_subtitle->setText(m_isFirstLogin ? s.enterTemporaryPin() : s.enterFourDigitPin());
    m_note->setText(s.ownPinNote());
    refresh();
}
