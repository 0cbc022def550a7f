/*
 * Takes a new four-digit PIN twice from an on-screen pad and submits it with a token once both
 * entries agree. Keys change m_pin or m_confirmPin, whichever currentEntry() selects, and
 * refresh() carries the state to the widgets, so handlers change the fields first and call it
 * afterwards. One timer moves the page from the first entry to the second, another clears both
 * after a mismatch. The answer to the submission comes back through the bloc's stateChanged
 * signal, where onAuthState() either leaves the page or unlocks the pad.
 */
#include "features/auth/presentation/screens/sales_new_pin_screen.h"

#include "core/bloc/locale_cubit.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/shake_widget.h"
#include "core/session/store_actions.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_snack_bar.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"
#include "features/auth/presentation/widgets/sign_in_landing.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kPinLength = 4;

// The finished progress bar of the last step: 4 high, filled in green on a grey track.
class FullProgressBar : public QWidget {
public:
    explicit FullProgressBar(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::fillDark : KivoColors::borderLight));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        // The bar has no partial state, so the green covers exactly the rectangle of the track.
        p.setBrush(QColor::fromRgba(KivoColors::success));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

} // namespace

CrossFadeTitle::CrossFadeTitle(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setDuration(250);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

// Equal text returns early, so refresh() can call this on every key press without restarting the
// fade. On a real change the old text moves to m_previous, which paintEvent() draws while the
// animation runs.
void CrossFadeTitle::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_previous = m_text;
    m_text = text;
    setAccessibleName(text);
    m_fade.stop();
    const int ms = KivoMotion::of(this).d(250);
    // A duration of 0 or an empty previous text leaves the fade stopped, and a stopped fade makes
    // paintEvent() draw the new text at full opacity at once.
    if (ms > 0 && !m_previous.isEmpty()) {
        m_fade.setDuration(ms);
        m_fade.start();
    }
    updateGeometry();
    update();
}

QSize CrossFadeTitle::sizeHint() const
{
    // Rounded up so that the line keeps its full height: a line height of 28.6 would ask for 29
    // pixels.
    return QSize(200, int(std::ceil(AppTextStyles::heading2().lineHeight())));
}

void CrossFadeTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const KivoTextStyle style = AppTextStyles::heading2();
    p.setFont(style.font());
    p.setPen(style.resolvedColor(this));
    // Both opacities come from this one value: at t = 0.25 the old text is drawn at 0.75 and the
    // new one at 0.25. Outside a running fade t is 1, so the old text is skipped.
    const double t = m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toDouble() : 1.0;
    if (t < 1.0) {
        p.setOpacity(1.0 - t);
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_previous);
    }
    p.setOpacity(t);
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
}

// ---------------------------------------------------------------------------------------

SalesNewPinScreen::SalesNewPinScreen(std::shared_ptr<Navigator> navigator, AuthBloc &auth, StoreActions *stores,
                                     QString firstLoginToken, LocaleCubit *locale, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_auth(&auth), m_stores(stores), m_locale(locale),
      m_token(std::move(firstLoginToken))
{
    setObjectName(QStringLiteral("salesNewPinScreen"));
    m_confirmTimer.setSingleShot(true);
    m_confirmTimer.setInterval(confirmDelayMs);
    // From here on currentEntry() returns m_confirmPin, so the next key starts the second entry.
    connect(&m_confirmTimer, &QTimer::timeout, this, [this] {
        m_confirming = true;
        refresh();
    });
    m_resetTimer.setSingleShot(true);
    m_resetTimer.setInterval(mismatchResetMs);
    // A mismatch discards both entries, not just the second, because a slip in the first one could
    // not be seen on the dots.
    connect(&m_resetTimer, &QTimer::timeout, this, [this] {
        m_pin.clear();
        m_confirmPin.clear();
        m_confirming = false;
        m_mismatch = false;
        refresh();
    });

    setBlockEntrances(false);
    setTopPadding(24);
    m_column = column();
    m_progress = new FullProgressBar(this);
    m_column->addWidget(m_progress);
    m_column->addStretch(2);

    m_caption =
        new AuthLabel(AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText)), AuthTone::primary, this);
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignHCenter);
    m_caption->setObjectName(QStringLiteral("salesNewPinCaption"));
    m_column->addWidget(m_caption);
    m_column->addSpacing(6);
    m_title = new CrossFadeTitle(this);
    m_title->setObjectName(QStringLiteral("salesNewPinTitle"));
    m_column->addWidget(m_title);
    m_column->addSpacing(40);

    m_dots = new PinDots(kPinLength, 0, false);
    m_shake = new ShakeWidget(m_dots, this);
    m_column->addWidget(m_shake, 0, Qt::AlignHCenter);
    m_column->addSpacing(12);

    // Only the combined widget goes into the column; the message and loading parts are kept
    // because refresh() drives them separately.
    const AuthPinStatus status = authPinStatus(this);
    m_messageView = status.message;
    m_messageView->setObjectName(QStringLiteral("salesNewPinMessage"));
    m_loading = status.loading;
    m_column->addWidget(status.widget);

    m_column->addStretch(3);
    m_numpad = new CustomNumpad([this](const QString &d) { onDigit(d); }, [this] { onDelete(); }, this);
    m_numpad->setObjectName(QStringLiteral("salesNewPinPad"));
    m_column->addLayout(authPinPadRow(m_numpad));

    connect(m_auth, &StateHolderBase::stateChanged, this, &SalesNewPinScreen::onAuthState);
    if (m_locale)
        connect(m_locale, &StateHolderBase::stateChanged, this, &SalesNewPinScreen::retranslate);
    // Stays last, since retranslate() and refresh() use the caption, title, dots, message box and
    // loader without null checks.
    finishSetup();
}

QString SalesNewPinScreen::titleText() const
{
    return m_title->text();
}

QString SalesNewPinScreen::captionText() const
{
    return m_caption->text();
}

// Reads back what the message box shows; an empty box means there is no mismatch text and gives
// nullopt.
std::optional<QString> SalesNewPinScreen::mismatchMessage() const
{
    const QString message = m_messageView->message();
    return message.isEmpty() ? std::nullopt : std::optional<QString>(message);
}

void SalesNewPinScreen::onDigit(const QString &digit)
{
    if (m_busy)
        return;
    KivoHaptics::lightImpact();
    m_mismatch = false;
    QString &entry = currentEntry();
    // A full entry takes no more digits: a fifth key during the 300 ms pause is dropped, not
    // carried over into the confirmation.
    if (entry.size() < kPinLength)
        entry += digit;
    if (!m_confirming && m_pin.size() == kPinLength) {
        // Such extra keys still get this far; the isActive() test keeps them from restarting the
        // timer and putting off the switch.
        if (!m_confirmTimer.isActive())
            m_confirmTimer.start();
    } else if (m_confirming && m_confirmPin.size() == kPinLength) {
        refresh();
        checkMatch();
        return;
    }
    refresh();
}

void SalesNewPinScreen::onDelete()
{
    if (m_busy)
        return;
    KivoHaptics::lightImpact();
    m_mismatch = false;
    QString &entry = currentEntry();
    if (!entry.isEmpty())
        entry.chop(1);
    refresh();
}

void SalesNewPinScreen::checkMatch()
{
    if (m_pin == m_confirmPin) {
        KivoHaptics::mediumImpact();
        // Raised before the event goes out, so the pad is already locked if the answer comes
        // before add() returns. Only an AuthError lowers it again.
        m_busy = true;
        refresh();
        if (m_auth)
            Guarded::startDetached(m_auth->add(AuthSalespersonSetPinEvent{m_token, m_pin}));
        return;
    }
    m_mismatch = true;
    refresh();
    // The pause leaves time to see the error before both entries are cleared 600 ms later.
    m_resetTimer.start();
}

void SalesNewPinScreen::onAuthState()
{
    if (!m_auth)
        return;
    const AuthState state = m_auth->state();
    if (const auto *signedIn = state.as<AuthAuthenticated>()) {
        // Keep this ahead of goTo(), so that the signed-in stores are already handed over when the
        // home page opens.
        loadSignedInStores(m_stores, signedIn->stores);
        goTo(Place::salespersonHome);
    } else if (const auto *error = state.as<AuthError>()) {
        m_busy = false;
        refresh();
        kivoShowSnackBar(this, AuthEntryStrings(authLocalizations(m_locale, this)).refusal(error->failure),
                         QColor::fromRgba(KivoColors::failure));
    }
}

// Derives the look of the widgets from the flags and entries alone. With two confirmation digits
// typed, the title asks for the confirmation and two dots are filled.
void SalesNewPinScreen::refresh()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    m_title->setText(m_confirming ? s.confirmYourPin() : s.setYourOwnPin());
    m_dots->setFilledCount(int((m_confirming ? m_confirmPin : m_pin).size()));
    m_dots->setHasError(m_mismatch);
    m_shake->setShake(m_mismatch);
    m_messageView->setMessage(m_mismatch ? s.pinsDontMatch() : QString());
    m_loading->setVisible(m_busy);
}

// Sets the caption, which refresh() leaves alone, then has refresh() redo the title and any
// mismatch message in the new language.
void SalesNewPinScreen::retranslate()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    m_caption->setText(s.lastStep());
    refresh();
}
