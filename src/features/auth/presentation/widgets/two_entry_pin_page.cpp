/*
 * Asks for a four-digit PIN twice and sends it once both entries agree. Key handlers change the
 * entries and flags, and refresh() then copies that state to the dots, the message and the loader.
 * A full first entry leads, after a short delay, to the confirmation; a full confirmation goes to
 * checkMatch(), which either calls send() or shakes the dots and later starts over. The title
 * depends on m_confirming, so each switch between the two entries also calls retranslate() and
 * fadeTitleIn().
 */
#include "features/auth/presentation/widgets/two_entry_pin_page.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/motion/shake_widget.h"
#include "core/widgets/custom_numpad.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/pin_dots.h"
#include "features/auth/presentation/bloc/auth_bloc.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

TwoEntryPinPage::TwoEntryPinPage(std::shared_ptr<Navigator> navigator, AuthBloc &bloc, int step, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_bloc(bloc)
{
    QVBoxLayout *col = column();
    // A step of 0 means the page is used outside the numbered steps and shows no bar.
    if (step > 0) {
        m_stepBar = new SignupStepBar(step, 7);
        col->addWidget(m_stepBar);
        col->addSpacing(16);
    }
    m_back = new KivoBackButton([this] { onBack(); });
    m_back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(m_back, 0, Qt::AlignLeft);
    col->addStretch(2);
    m_title = new AuthLabel(AppTextStyles::heading2());
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    col->addWidget(m_title);
    // The cross-fade belongs to the title and dies with it; it drives the title's own fade,
    // which the column's entrance leaves alone.
    m_titleFade = new QVariantAnimation(m_title);
    m_titleFade->setStartValue(0.0);
    m_titleFade->setEndValue(1.0);
    // The handlers capture the label and not the page, and have it as their context, so they end
    // with it.
    AuthLabel *title = m_title;
    connect(m_titleFade, &QVariantAnimation::valueChanged, title,
            [title](const QVariant &v) { kivoTransformEffect(title)->setFade(v.toDouble()); });
    // A fade that is stopped halfway would leave the title half transparent, so reaching the
    // stopped state restores full opacity.
    connect(m_titleFade, &QAbstractAnimation::stateChanged, title, [title](QAbstractAnimation::State now) {
        if (now == QAbstractAnimation::Stopped)
            kivoTransformEffect(title)->setFade(1.0);
    });
    col->addSpacing(12);
    m_mismatchLabel = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    m_mismatchLabel->setObjectName(QStringLiteral("mismatchLine"));
    m_mismatchLabel->setAlignment(Qt::AlignCenter);
    // Keeps its place while hidden, so the dots do not jump.
    QSizePolicy keep = m_mismatchLabel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_mismatchLabel->setSizePolicy(keep);
    col->addWidget(m_mismatchLabel);
    col->addSpacing(12);
    m_dots = new PinDots(4, 0, false);
    m_shake = new ShakeWidget(m_dots);
    m_shake->setOnComplete([this] { m_shake->setShake(false); });
    col->addWidget(m_shake, 0, Qt::AlignHCenter);
    setBlockEntrance(m_shake, {.durationMs = 280, .fromScale = 0.9});
    col->addSpacing(16);
    m_loading = new KivoLoading(36);
    // Keeps its room while hidden, so showing the loader does not move the numpad.
    QSizePolicy keepLoader = m_loading->sizePolicy();
    keepLoader.setRetainSizeWhenHidden(true);
    m_loading->setSizePolicy(keepLoader);
    col->addWidget(m_loading, 0, Qt::AlignHCenter);
    col->addStretch(3);
    m_numpad = new CustomNumpad([this](const QString &d) { onDigit(d); }, [this] { onDelete(); });
    auto *padRow = new QHBoxLayout;
    padRow->setContentsMargins(40, 0, 40, 0);
    padRow->addWidget(m_numpad, 1, Qt::AlignHCenter);
    col->addLayout(padRow);
    m_bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });
    // Hides the message and the loader from the start, as neither flag is set yet.
    refresh();
}

QString TwoEntryPinPage::title() const
{
    return m_title->text();
}

void TwoEntryPinPage::retranslate()
{
    const AuthSignupStrings s = strings();
    m_title->setText(m_confirming ? s.confirmPin() : s.createPin());
    m_mismatchLabel->setText(s.pinsDontMatch());
}

// Must follow every change of the entries or flags. The dots show whichever entry is being typed,
// so switching to an empty confirmation empties them.
void TwoEntryPinPage::refresh()
{
    const QString &entry = m_confirming ? m_confirmPin : m_pin;
    m_dots->setFilledCount(int(entry.size()));
    m_dots->setHasError(m_mismatch);
    m_mismatchLabel->setVisible(m_mismatch);
    m_loading->setVisible(m_submitting);
}

void TwoEntryPinPage::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    refresh();
}

// The title is set and faded only when it really changes, that is when the confirmation was
// showing.
void TwoEntryPinPage::startOver()
{
    const bool wasConfirming = m_confirming;
    m_pin.clear();
    m_confirmPin.clear();
    m_confirming = false;
    m_mismatch = false;
    if (wasConfirming) {
        retranslate();
        fadeTitleIn();
    }
    refresh();
}

// Adds a digit to the current entry and acts when it reaches four. Keys are ignored while a PIN is
// being sent, and any accepted key removes the mismatch message.
void TwoEntryPinPage::onDigit(const QString &digit)
{
    if (m_submitting)
        return;
    KivoHaptics::lightImpact();
    m_mismatch = false;
    if (m_confirming) {
        if (m_confirmPin.size() < 4)
            m_confirmPin += digit;
        refresh();
        if (m_confirmPin.size() == 4)
            checkMatch();
        return;
    }
    if (m_pin.size() < 4)
        m_pin += digit;
    refresh();
    if (m_pin.size() == 4) {
        QPointer<TwoEntryPinPage> self = this;
        // Everything is checked again when the delay ends: a digit deleted meanwhile leaves three
        // and cancels the switch. A fifth key press is not added but starts another timer, which
        // finds m_confirming already set and does nothing.
        QTimer::singleShot(confirmDelayMs, this, [self] {
            if (!self || self->m_confirming || self->m_pin.size() != 4)
                return;
            self->m_confirming = true;
            self->retranslate();
            self->fadeTitleIn();
            self->refresh();
        });
    }
}

void TwoEntryPinPage::fadeTitleIn()
{
    // Stopping first ends a running fade at full opacity, so with a duration of 0 the new title is
    // simply there.
    m_titleFade->stop();
    const int ms = KivoMotion::of(this).d(250);
    if (ms <= 0)
        return;
    m_titleFade->setDuration(ms);
    m_titleFade->start();
}

// Works on the current entry only: with an empty confirmation it does not step back into the first
// entry.
void TwoEntryPinPage::onDelete()
{
    if (m_submitting)
        return;
    KivoHaptics::lightImpact();
    m_mismatch = false;
    QString &entry = m_confirming ? m_confirmPin : m_pin;
    if (!entry.isEmpty())
        entry.chop(1);
    refresh();
}

void TwoEntryPinPage::onBack()
{
    // From the confirmation, back returns to the first entry instead of leaving the page. m_pin is
    // kept, so four dots are filled again.
    if (m_confirming) {
        m_confirming = false;
        m_confirmPin.clear();
        retranslate();
        fadeTitleIn();
        refresh();
        return;
    }
    back();
}

// Runs only with four digits in both entries, because the confirmation cannot begin before m_pin
// is full.
void TwoEntryPinPage::checkMatch()
{
    if (m_pin == m_confirmPin) {
        KivoHaptics::mediumImpact();
        // Set before send(), so a reply that arrives during the call can clear it without being
        // overwritten.
        setSubmitting(true);
        send(m_pin);
        return;
    }
    KivoHaptics::heavyImpact();
    m_mismatch = true;
    refresh();
    // Cleared first so that the next line is a change from false to true even if the previous
    // shake has not finished.
    m_shake->setShake(false);
    m_shake->setShake(true);
    QPointer<TwoEntryPinPage> self = this;
    QTimer::singleShot(mismatchResetMs, this, [self] {
        if (!self)
            return;
        // Back to an empty first entry; the message stays until the next key.
        const bool shown = self->m_mismatch;
        // startOver() clears m_mismatch, so the saved value is put back: true if no key came
        // during the wait, false if one already removed the message.
        self->startOver();
        self->m_mismatch = shown;
        self->refresh();
    });
}
