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

TwoEntryPinPage::TwoEntryPinPage(AuthBloc &bloc, int step, QWidget *parent)
    : AuthPage(kAuthColumnWidth, parent), _bloc(bloc)
{
    QVBoxLayout *col = column();
    if (step > 0) {
        _stepBar = new SignupStepBar(step, 7);
        col->addWidget(_stepBar);
        col->addSpacing(16);
    }
    _back = new KivoBackButton([this] { onBack(); });
    _back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(_back, 0, Qt::AlignLeft);
    col->addStretch(2);
    _title = new AuthLabel(AppTextStyles::heading2());
    _title->setObjectName(QStringLiteral("title"));
    _title->setAlignment(Qt::AlignCenter);
    col->addWidget(_title);
    // The cross-fade belongs to the title and dies with it; it drives the title's own fade,
    // which the column's entrance leaves alone.
    _titleFade = new QVariantAnimation(_title);
    _titleFade->setStartValue(0.0);
    _titleFade->setEndValue(1.0);
    AuthLabel *title = _title;
    connect(_titleFade, &QVariantAnimation::valueChanged, title,
            [title](const QVariant &v) { kivoTransformEffect(title)->setFade(v.toDouble()); });
    connect(_titleFade, &QAbstractAnimation::stateChanged, title, [title](QAbstractAnimation::State now) {
        if (now == QAbstractAnimation::Stopped)
            kivoTransformEffect(title)->setFade(1.0);
    });
    col->addSpacing(12);
    _mismatchLabel = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error);
    _mismatchLabel->setObjectName(QStringLiteral("mismatchLine"));
    _mismatchLabel->setAlignment(Qt::AlignCenter);
    // Keeps its place while hidden, so the dots do not jump.
    QSizePolicy keep = _mismatchLabel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _mismatchLabel->setSizePolicy(keep);
    col->addWidget(_mismatchLabel);
    col->addSpacing(12);
    _dots = new PinDots(4, 0, false);
    _shake = new ShakeWidget(_dots);
    _shake->setOnComplete([this] { _shake->setShake(false); });
    col->addWidget(_shake, 0, Qt::AlignHCenter);
    setBlockEntrance(_shake, {.durationMs = 280, .fromScale = 0.9});
    col->addSpacing(16);
    _loading = new KivoLoading(36);
    QSizePolicy keepLoader = _loading->sizePolicy();
    keepLoader.setRetainSizeWhenHidden(true);
    _loading->setSizePolicy(keepLoader);
    col->addWidget(_loading, 0, Qt::AlignHCenter);
    col->addStretch(3);
    _numpad = new CustomNumpad([this](const QString &d) { onDigit(d); }, [this] { onDelete(); });
    auto *padRow = new QHBoxLayout;
    padRow->setContentsMargins(40, 0, 40, 0);
    padRow->addWidget(_numpad, 1, Qt::AlignHCenter);
    col->addLayout(padRow);
    _bloc.connectState(this, [this](const AuthState &s) { onAuthState(s); });
    refresh();
}

QString TwoEntryPinPage::title() const
{
    return _title->text();
}

void TwoEntryPinPage::retranslate()
{
    const AuthSignupStrings s = strings();
    _title->setText(_confirming ? s.confirmPin() : s.createPin());
    _mismatchLabel->setText(s.pinsDontMatch());
}

void TwoEntryPinPage::refresh()
{
    const QString &entry = _confirming ? _confirmPin : _pin;
    _dots->setFilledCount(int(entry.size()));
    _dots->setHasError(_mismatch);
    _mismatchLabel->setVisible(_mismatch);
    _loading->setVisible(_submitting);
}

void TwoEntryPinPage::setSubmitting(bool submitting)
{
    _submitting = submitting;
    refresh();
}

void TwoEntryPinPage::startOver()
{
    const bool wasConfirming = _confirming;
    _pin.clear();
    _confirmPin.clear();
    _confirming = false;
    _mismatch = false;
    if (wasConfirming) {
        retranslate();
        fadeTitleIn();
    }
    refresh();
}

void TwoEntryPinPage::onDigit(const QString &digit)
{
    if (_submitting)
        return;
    KivoHaptics::lightImpact();
    _mismatch = false;
    if (_confirming) {
        if (_confirmPin.size() < 4)
            _confirmPin += digit;
        refresh();
        if (_confirmPin.size() == 4)
            checkMatch();
        return;
    }
    if (_pin.size() < 4)
        _pin += digit;
    refresh();
    if (_pin.size() == 4) {
        QPointer<TwoEntryPinPage> self = this;
        QTimer::singleShot(confirmDelayMs, this, [self] {
            if (!self || self->_confirming || self->_pin.size() != 4)
                return;
            self->_confirming = true;
            self->retranslate();
            self->fadeTitleIn();
            self->refresh();
        });
    }
}

void TwoEntryPinPage::fadeTitleIn()
{
    _titleFade->stop();
    const int ms = KivoMotion::of(this).d(250);
    if (ms <= 0)
        return;
    _titleFade->setDuration(ms);
    _titleFade->start();
}

void TwoEntryPinPage::onDelete()
{
    if (_submitting)
        return;
    KivoHaptics::lightImpact();
    _mismatch = false;
    QString &entry = _confirming ? _confirmPin : _pin;
    if (!entry.isEmpty())
        entry.chop(1);
    refresh();
}

void TwoEntryPinPage::onBack()
{
    if (_confirming) {
        _confirming = false;
        _confirmPin.clear();
        retranslate();
        fadeTitleIn();
        refresh();
        return;
    }
    authPop(this);
}

void TwoEntryPinPage::checkMatch()
{
    if (_pin == _confirmPin) {
        KivoHaptics::mediumImpact();
        setSubmitting(true);
        send(_pin);
        return;
    }
    KivoHaptics::heavyImpact();
    _mismatch = true;
    refresh();
    _shake->setShake(false);
    _shake->setShake(true);
    QPointer<TwoEntryPinPage> self = this;
    QTimer::singleShot(mismatchResetMs, this, [self] {
        if (!self)
            return;
        // Back to an empty first entry; the message stays until the next key.
        const bool shown = self->_mismatch;
        self->startOver();
        self->_mismatch = shown;
        self->refresh();
    });
}
