#include "features/auth/presentation/widgets/auth_form_kit.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/router/app_router.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_text_field.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
const char *const kBlockGroup = "authBlockGroup";
} // namespace

namespace AuthHaptics {
void selection()
{
    KivoHaptics::selectionClick();
}
void light()
{
    KivoHaptics::lightImpact();
}
void medium()
{
    KivoHaptics::mediumImpact();
}
void heavy()
{
    KivoHaptics::heavyImpact();
}
} // namespace AuthHaptics

QColor authToneColor(AuthTone tone, const QWidget *context)
{
    switch (tone) {
    case AuthTone::primary:
        return AppTheme::of(context).textColor;
    case AuthTone::secondary:
        return QColor::fromRgba(AppTheme::isDark(context) ? KivoColors::muted : KivoColors::secondaryText);
    case AuthTone::accent:
        return QColor::fromRgba(KivoColors::accent);
    case AuthTone::error:
        return QColor::fromRgba(KivoColors::failure);
    case AuthTone::onAccent:
        return Qt::white;
    }
    return AppTheme::of(context).textColor;
}

// ---------------------------------------------------------------------------------------

AuthLabel::AuthLabel(KivoTextStyle style, AuthTone tone, QWidget *parent)
    : QLabel(parent), _style(std::move(style)), _tone(tone)
{
    setTextFormat(Qt::PlainText);
    restyle();
    WidgetChange::watch(this, WidgetChange::theme, [this] { restyle(); });
}

void AuthLabel::setTone(AuthTone tone)
{
    if (_tone == tone)
        return;
    _tone = tone;
    restyle();
}

void AuthLabel::setTextStyle(const KivoTextStyle &style)
{
    _style = style;
    restyle();
}

void AuthLabel::restyle()
{
    setFont(_style.font());
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, _style.color ? *_style.color : authToneColor(_tone, this));
    setPalette(pal);
}

// ---------------------------------------------------------------------------------------

AuthPage::AuthPage(int maxContentWidth, QWidget *parent) : QWidget(parent), _maxWidth(maxContentWidth)
{
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("authScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("authHolder"));
    holder->setAutoFillBackground(false);
    _holderRow = new QHBoxLayout(holder);
    _holderRow->setSpacing(0);
    _holderRow->setContentsMargins(24, 0, 24, 0);
    _content = new QWidget(holder);
    _content->setObjectName(QStringLiteral("authContent"));
    _holderRow->addWidget(_content);
    _scroll->setWidget(holder);
    holder->installEventFilter(this);
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 16, 0, 24);
    _column->setSpacing(0);
    WidgetChange::watch(this, WidgetChange::theme, [this] { update(); });
}

void AuthPage::finishSetup()
{
    _setupDone = true;
    retranslate();
    placeContent();
}

void AuthPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).scaffoldBackground);
}

void AuthPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void AuthPage::placeContent()
{
    int left = 24, right = 24;
    if (_maxWidth > 0) {
        const int windowWidth = window() ? window()->width() : width();
        const KivoContentPadding pad = centeredContentPadding(windowWidth, 0, _maxWidth, 24, 0);
        left = qRound(pad.left);
        right = qRound(pad.right);
        // The page may be narrower than the window (inside a frame): keep the column inside.
        if (left + right > width() - 200) {
            const int side = qMax(24, (width() - _maxWidth) / 2);
            left = right = side;
        }
    }
    _scroll->setGeometry(rect());
    const QMargins margins(left, 0, right, 0);
    if (_holderRow->contentsMargins() != margins)
        _holderRow->setContentsMargins(margins);
}

QList<QWidget *> AuthPage::blocks() const
{
    QList<QWidget *> out;
    std::function<void(QLayout *)> walk = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (QWidget *w = item->widget()) {
                // A group stands for its own blocks, each with its own entrance.
                if (w->property(kBlockGroup).toBool() && w->layout())
                    walk(w->layout());
                else
                    out << w;
            }
            else if (QLayout *inner = item->layout())
                walk(inner);
        }
    };
    walk(_column);
    return out;
}

void AuthPage::setBlockEntrance(QWidget *block, const KivoEntrance &entrance)
{
    _entrances.insert(block, entrance);
}

KivoEntrance AuthPage::entranceFor(QWidget *block) const
{
    if (const auto it = _entrances.constFind(block); it != _entrances.cend())
        return *it;
    if (qobject_cast<SignupStepBar *>(block))
        return {.durationMs = 280, .fromScaleX = 0.0};
    if (qobject_cast<KivoBackButton *>(block))
        return KivoEntrance::fade(250);
    return KivoEntrance::fadeRise(0.06);
}

void AuthPage::playEntrances()
{
    if (_entrancePlayed)
        return;
    _entrancePlayed = true;
    if (!KivoMotion::of(this).enabled())
        return;
    // Hidden blocks too: the back button, say, shows once the page knows its router.
    for (QWidget *block : blocks())
        playKivoEntrance(block, entranceFor(block));
    innerEntrances();
}

void AuthPage::changeEvent(QEvent *event)
{
    if (_setupDone && (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange))
        retranslate();
    QWidget::changeEvent(event);
}

bool AuthPage::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        placeContent();
        // The column was built while hidden: the scroll area learns its height now.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(_scroll, &request);
        playEntrances();
    }
    return QWidget::event(event);
}

bool AuthPage::eventFilter(QObject *watched, QEvent *event)
{
    // A column that grows or shrinks (a message shown, a block hidden) tells the scroll
    // area, which does not hear of it by itself.
    if (watched == _scroll->widget() && event->type() == QEvent::LayoutRequest)
        QCoreApplication::postEvent(_scroll, new QEvent(QEvent::LayoutRequest));
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------

AuthErrorBox::AuthErrorBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("errorBox"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    _label = new AuthLabel(AppTextStyles::bodySmall(), AuthTone::error, this);
    _label->setObjectName(QStringLiteral("errorText"));
    _label->setWordWrap(true);
    row->addWidget(_label);
    _fade.setStartValue(0.0);
    _fade.setEndValue(1.0);
    connect(&_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { kivoTransformEffect(this)->setFade(v.toDouble()); });
    _shake.setStartValue(0.0);
    _shake.setEndValue(1.0);
    connect(&_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        // Three sideways swings that die out.
        _offset = (1.0 - t) * 6.0 * std::sin(t * 3.0 * 2.0 * M_PI);
        layout()->setContentsMargins(qRound(14 + _offset), 12, qRound(14 - _offset), 12);
        update();
    });
    connect(&_shake, &QVariantAnimation::finished, this, [this] {
        _offset = 0;
        layout()->setContentsMargins(14, 12, 14, 12);
        update();
    });
    hide();
}

void AuthErrorBox::setMessage(const QString &message)
{
    if (message == _message)
        return;
    _message = message;
    _label->setText(message);
    if (message.isEmpty()) {
        _fade.stop();
        _shake.stop();
        settle();
        hide();
        return;
    }
    show();
    const KivoMotion motion = KivoMotion::of(this);
    _fade.stop();
    _fade.setDuration(qMax(1, motion.d(200)));
    _shake.stop();
    _shake.setDuration(qMax(1, motion.d(280)));
    if (motion.enabled()) {
        kivoTransformEffect(this)->setFade(0.0);
        _fade.start();
        _shake.start();
    } else {
        settle();
    }
}

void AuthErrorBox::settle()
{
    _offset = 0;
    layout()->setContentsMargins(14, 12, 14, 12);
    if (auto *effect = qobject_cast<KivoTransformEffect *>(graphicsEffect()))
        effect->setFade(1.0);
}

void AuthErrorBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoColors::withOpacity(KivoColors::failure, 0.08));
    p.drawRoundedRect(QRectF(rect()).translated(_offset, 0), 14, 14);
}

// ---------------------------------------------------------------------------------------

AuthLink::AuthLink(KivoTextStyle style, std::function<void()> onTap, bool selectionHaptic, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _label = new AuthLabel(std::move(style), AuthTone::accent);
    _label->setAlignment(Qt::AlignCenter);
    _label->setContentsMargins(8, 6, 8, 6);
    _pressable = new KivoPressable(_label, this);
    _pressable->setPressedScale(0.97);
    _pressable->setHaptic(selectionHaptic);
    _pressable->setOnTap(std::move(onTap));
    _pressable->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(_pressable, 0, Qt::AlignCenter);
}

void AuthLink::setText(const QString &text)
{
    _label->setText(text);
    _pressable->setAccessibleName(text);
}

QString AuthLink::text() const
{
    return _label->text();
}

void AuthLink::click()
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(_pressable, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(_pressable, &release);
}

// ---------------------------------------------------------------------------------------

AuthLegalLine::AuthLegalLine(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("legalLine"));
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::TabFocus);
    setFont(AppTextStyles::bodySmall().font());
    connect(this, &QLabel::linkActivated, this, &AuthLegalLine::openLink);
    WidgetChange::watch(this, WidgetChange::theme, [this] { retranslate(); });
    retranslate();
}

void AuthLegalLine::retranslate()
{
    const AuthSignupStrings s = AuthSignupStrings::of(this);
    const QString grey = authToneColor(AuthTone::secondary, this).name();
    const QString accent = authToneColor(AuthTone::accent, this).name();
    const auto link = [&](const QString &href, const QString &text) {
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; font-weight:600; text-decoration:none;\">%3</a>")
            // A link never breaks inside itself.
            .arg(href, accent, text.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
    };
    setText(QStringLiteral("<span style=\"color:%1;\">%2%3%4%5</span>")
                .arg(grey, s.legalLead().toHtmlEscaped(), link(QStringLiteral("privacy"), s.privacyPolicy()),
                     s.legalAnd().toHtmlEscaped(), link(QStringLiteral("terms"), s.termsOfService())));
}

void AuthLegalLine::openLink(const QString &which)
{
    AuthHaptics::selection();
    authPush(this, which == QLatin1String("terms") ? QStringLiteral("/legal/terms") : QStringLiteral("/legal/privacy"));
}

void AuthLegalLine::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------------------------------

SignupStepBar::SignupStepBar(int currentStep, int totalSteps, QWidget *parent)
    : QWidget(parent), _step(currentStep), _total(qMax(1, totalSteps))
{
    setObjectName(QStringLiteral("stepBar"));
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _grow.setStartValue(0.0);
    _grow.setEndValue(double(_step) / double(_total));
    _grow.setEasingCurve(KivoCurves::easeOut());
    connect(&_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _fill = v.toDouble();
        update();
    });
    WidgetChange::watch(this, WidgetChange::theme, [this] { update(); });
}

void SignupStepBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    const int ms = KivoMotion::of(this).d(400);
    if (ms <= 0) {
        _fill = double(_step) / double(_total);
        update();
        return;
    }
    _grow.setDuration(ms);
    _grow.start();
}

void SignupStepBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight));
    p.drawRoundedRect(QRectF(rect()), 2, 2);
    const double w = width() * qBound(0.0, _fill, 1.0);
    if (w > 0) {
        p.setBrush(QColor::fromRgba(KivoColors::accent));
        p.drawRoundedRect(QRectF(0, 0, w, height()), 2, 2);
    }
}

// ---------------------------------------------------------------------------------------

QWidget *signupStepTop(int step, QWidget *owner, AuthLabel **heading, AuthLabel **sub)
{
    auto *top = new QWidget;
    top->setProperty(kBlockGroup, true);
    auto *col = new QVBoxLayout(top);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new SignupStepBar(step, 7));
    col->addSpacing(16);
    auto *back = new KivoBackButton([owner] { authPop(owner); });
    back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    *heading = new AuthLabel(AppTextStyles::heading2());
    (*heading)->setObjectName(QStringLiteral("heading"));
    (*heading)->setWordWrap(true);
    col->addWidget(*heading);
    if (sub) {
        col->addSpacing(8);
        *sub = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
        (*sub)->setWordWrap(true);
        col->addWidget(*sub);
    }
    return top;
}

// ---------------------------------------------------------------------------------------

void capAuthField(KivoTextField *field, int max, std::function<QString()> atCap)
{
    if (QLineEdit *line = field->lineEdit())
        line->setMaxLength(max);
    QObject::connect(field, &KivoTextField::textChanged, field,
                     [field, max, atCap = std::move(atCap)](const QString &text) {
                         field->setErrorText(text.size() >= max ? atCap() : QString());
                     });
}

// ---------------------------------------------------------------------------------------

void authPush(QWidget *from, const QString &location, const QVariant &extra)
{
    if (AppRouter *r = AppRouter::of(from))
        r->push(location, extra);
}

void authGo(QWidget *from, const QString &location)
{
    if (AppRouter *r = AppRouter::of(from))
        r->go(location);
}

void authPop(QWidget *from)
{
    if (AppRouter *r = AppRouter::of(from))
        r->pop();
}
