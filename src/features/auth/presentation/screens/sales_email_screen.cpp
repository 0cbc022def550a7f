/*
 * Looks up the store behind an e-mail address and leads on to the PIN step. A press of the button
 * sends the trimmed address to AuthBloc, whose next state sets either the found store or an error;
 * refresh() then draws the card, the error box and the button from m_found, m_error and m_busy.
 * The button has two roles: it looks up while no store is found and continues once one is. Editing
 * the address drops the last result, so the lookup has to be done again. The card paints itself
 * and takes its height from the text it holds.
 */
#include "features/auth/presentation/screens/sales_email_screen.h"

#include "core/bloc/locale_cubit.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/adaptive_layout.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_text_field.h"
#include "features/auth/presentation/auth_entry_strings.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kCardPadding = 20;
constexpr int kCardIcon = 40;
} // namespace

// ---------------------------------------------------------------------------------------

FoundStoreCard::FoundStoreCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("foundStoreCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setDuration(280);
    m_entrance.setEasingCurve(KivoCurves::easeOut());
    // Opacity follows the progress directly while the scale covers the last 5 %: halfway, at 0.5,
    // the card is drawn at 0.975 of its size.
    connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        KivoTransformEffect *e = kivoTransformEffect(this);
        e->setOpacity(t);
        e->setScale(0.95 + 0.05 * t);
    });
    // Pins both values to their resting state, whatever the last step left.
    connect(&m_entrance, &QVariantAnimation::finished, this, [this] {
        KivoTransformEffect *e = kivoTransformEffect(this);
        e->setOpacity(1);
        e->setScale(1);
    });
}

// The owner line is optional and changes the height, so the layout is told through
// updateGeometry() as well as the card being repainted.
void FoundStoreCard::setContent(const QString &caption, const QString &storeName, const QString &ownerName)
{
    m_caption = caption;
    m_storeName = storeName;
    m_ownerName = ownerName;
    setAccessibleName(caption + QLatin1Char(' ') + storeName);
    setAccessibleDescription(ownerName);
    updateGeometry();
    update();
}

// Can be called while an entrance is running: it stops that one and begins again.
void FoundStoreCard::playEntrance()
{
    m_entrance.stop();
    const int ms = KivoMotion::of(this).d(280);
    // With motion turned down to nothing the card just stands there. An effect left by an earlier
    // run is put back to full, but none is created for it.
    if (ms <= 0) {
        if (graphicsEffect()) {
            kivoTransformEffect(this)->setOpacity(1);
            kivoTransformEffect(this)->setScale(1);
        }
        return;
    }
    m_entrance.setDuration(ms);
    // Made transparent before the start, so the card does not flash at full strength first.
    kivoTransformEffect(this)->setOpacity(0);
    m_entrance.start();
}

// The taller of the icon and the text lines, plus padding on both sides, rounded up so no line is
// cut. The least height is 40 + 2 * 20 = 80; an empty owner name adds no line.
QSize FoundStoreCard::sizeHint() const
{
    const double text = AppTextStyles::bodySmall().lineHeight() + AppTextStyles::heading4().lineHeight() +
                        (m_ownerName.isEmpty() ? 0 : AppTextStyles::bodyMedium().lineHeight());
    return QSize(320, int(std::ceil(qMax(double(kCardIcon), text) + 2 * kCardPadding)));
}

// The width may shrink to 200, but the height equals the hint because the lines cannot be
// squeezed.
QSize FoundStoreCard::minimumSizeHint() const
{
    return QSize(200, sizeHint().height());
}

void FoundStoreCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor green = QColor::fromRgba(KivoColors::success);
    // Half a pixel inwards, so the 1 pixel border falls wholly inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(KivoColors::withOpacity(green, 0.30), 1));
    p.setBrush(KivoColors::withOpacity(green, 0.08));
    p.drawRoundedRect(r, 16, 16);

    // The check circle.
    const QRectF icon(kCardPadding, (height() - kCardIcon) / 2.0, kCardIcon, kCardIcon);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    // An inset of 3 on each side leaves a circle 34 across in the 40 pixel icon square.
    p.drawEllipse(icon.adjusted(3, 3, -3, -3));
    QPainterPath tick;
    tick.moveTo(icon.left() + 13, icon.center().y() + 0.5);
    tick.lineTo(icon.left() + 18, icon.center().y() + 5.5);
    tick.lineTo(icon.left() + 27.5, icon.center().y() - 5);
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);

    // The text starts at 20 + 40 + 16 = 76; on a card 320 wide that leaves 320 - 76 - 20 = 224 for
    // it.
    const double left = icon.right() + 16;
    const double textWidth = width() - left - kCardPadding;
    const KivoTextStyle captionStyle = AppTextStyles::bodySmall(QColor::fromRgba(KivoColors::secondaryText));
    const KivoTextStyle nameStyle = AppTextStyles::heading4();
    const KivoTextStyle ownerStyle = AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText));
    double total = captionStyle.lineHeight() + nameStyle.lineHeight();
    if (!m_ownerName.isEmpty())
        total += ownerStyle.lineHeight();
    double y = (height() - total) / 2.0;
    // Draws one line and moves y down by its height, so the calls must follow the order from top
    // to bottom. Text that is too wide ends in an ellipsis.
    auto line = [&](const KivoTextStyle &style, const QString &text) {
        const QFont f = style.font();
        p.setFont(f);
        p.setPen(style.resolvedColor(this));
        const QString shown = QFontMetricsF(f).elidedText(text, Qt::ElideRight, textWidth);
        p.drawText(QRectF(left, y, textWidth, style.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += style.lineHeight();
    };
    line(captionStyle, m_caption);
    line(nameStyle, m_storeName);
    if (!m_ownerName.isEmpty())
        line(ownerStyle, m_ownerName);
}

// ---------------------------------------------------------------------------------------

SalesEmailScreen::SalesEmailScreen(std::shared_ptr<Navigator> navigator, AuthBloc &auth, LocaleCubit *locale,
                                   QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_auth(&auth), m_locale(locale)
{
    setObjectName(QStringLiteral("salesEmailScreen"));
    setBlockEntrances(false);
    m_content = content();
    m_column = column();

    m_back = new KivoBackButton([this] { back(); });
    m_back->setObjectName(QStringLiteral("salesEmailBack"));
    m_column->addWidget(m_back, 0, Qt::AlignLeft);
    m_column->addSpacing(28);

    m_title = new AuthLabel(AppTextStyles::heading2(), AuthTone::primary, m_content);
    m_title->setWordWrap(true);
    m_title->setObjectName(QStringLiteral("salesEmailTitle"));
    m_column->addWidget(m_title);
    m_column->addSpacing(8);
    m_subtitle = new AuthLabel(AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::secondaryText)),
                               AuthTone::primary, m_content);
    m_subtitle->setWordWrap(true);
    m_column->addWidget(m_subtitle);
    m_column->addSpacing(28);

    KivoTextFieldOptions options;
    options.keyboardType = KivoKeyboardType::email;
    options.maxLines = 1;
    options.autofocus = false;
    options.hint = AuthEntryStrings(authLocalizations(m_locale, this)).emailHint();
    m_field = new KivoTextField(options, m_content);
    m_field->setObjectName(QStringLiteral("salesEmailField"));
    m_field->setOnChanged([this](const QString &) { onTextChanged(); });
    m_column->addWidget(m_field);
    m_column->addSpacing(12);

    m_errorView = new AuthErrorBox(AuthErrorBox::Look::box, m_content);
    m_errorView->setObjectName(QStringLiteral("salesEmailError"));
    m_column->addWidget(m_errorView);
    m_column->addSpacing(12);

    m_card = new FoundStoreCard(m_content);
    // Hidden explicitly, since refresh() reads this state to tell a first showing from a redraw.
    m_card->setVisible(false);
    m_column->addWidget(m_card);
    m_column->addStretch(1);
    m_column->addSpacing(24);

    m_button = new KivoButton(QString(), {}, m_content);
    m_button->setObjectName(QStringLiteral("salesEmailButton"));
    m_column->addWidget(m_button);

    setTabOrder(m_back, m_field);
    setTabOrder(m_field, m_button);

    connect(m_auth, &StateHolderBase::stateChanged, this, &SalesEmailScreen::onAuthState);
    // The locale is optional; without one there is no language signal to follow here.
    if (m_locale)
        connect(m_locale, &StateHolderBase::stateChanged, this, &SalesEmailScreen::retranslate);
    finishSetup();
}

bool SalesEmailScreen::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool SalesEmailScreen::isValid() const
{
    return isValidEmail(m_field->text());
}

// A result belongs to the address it was looked up for, so an edit removes the card or the error
// and turns the button back into a lookup.
void SalesEmailScreen::onTextChanged()
{
    m_error.reset();
    m_found.reset();
    refresh();
}

// Does nothing for a malformed address, during a running lookup or once the bloc is gone.
void SalesEmailScreen::onLookup()
{
    if (!isValid() || m_busy || !m_auth)
        return;
    KivoHaptics::mediumImpact();
    m_busy = true;
    m_error.reset();
    m_found.reset();
    // The loader is set and drawn before the event goes out, because the answer in onAuthState is
    // what clears it.
    refresh();
    Guarded::startDetached(m_auth->add(AuthSalespersonLookupEvent{m_field->text().trimmed()}));
}

void SalesEmailScreen::continueToPin()
{
    if (!m_found)
        return;
    // Uses the address stored with the found store, not the field's text.
    open(SalesPinRoute{m_found->email, m_found->isFirstLogin});
}

void SalesEmailScreen::onAuthState()
{
    if (!m_auth)
        return;
    // A local copy, so the pointers that as() returns below stay valid while they are read.
    const AuthState state = m_auth->state();
    // Whatever arrives ends the button's loader.
    m_busy = false;
    if (const auto *found = state.as<AuthSalespersonFound>()) {
        KivoHaptics::mediumImpact();
        m_found = *found;
    } else if (state.is<AuthSalespersonNotFound>()) {
        m_error = AuthEntryStrings(authLocalizations(m_locale, this)).noAccountFound();
    } else if (const auto *error = state.as<AuthError>()) {
        m_error = AuthEntryStrings(authLocalizations(m_locale, this)).refusal(error->failure);
    }
    // Runs for other states too, because the loader has to disappear in any case.
    refresh();
}

void SalesEmailScreen::refresh()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    m_errorView->setMessage(m_error.value_or(QString()));
    const bool showCard = m_found.has_value();
    if (showCard) {
        // isHidden() tells whether the card itself was hidden, while isVisible() would also be
        // false under a hidden page. A redraw of a shown card, as after a language change,
        // therefore does not replay the entrance.
        const bool wasHidden = m_card->isHidden();
        m_card->setContent(s.youWorkAt(), m_found->storeName, m_found->ownerName);
        m_card->setVisible(true);
        if (wasHidden)
            m_card->playEntrance();
    } else {
        m_card->setVisible(false);
    }
    m_button->setLoading(m_busy);
    // Label and action change together, so a press does what the button says.
    if (m_found) {
        m_button->setLabel(s.continueToPin());
        m_button->setOnPressed([this] { continueToPin(); });
    } else {
        m_button->setLabel(s.continueLabel());
        // The lookup runs after the press: it replaces the button's action, this one too.
        if (isValid() && !m_busy)
            m_button->setOnPressed([this] { QTimer::singleShot(0, this, [this] { onLookup(); }); });
        else
            m_button->setOnPressed({});
    }
}

void SalesEmailScreen::retranslate()
{
    const AuthEntryStrings s(authLocalizations(m_locale, this));
    m_title->setText(s.salespersonLogin());
    m_subtitle->setText(s.enterOwnerEmail());
    m_field->setHint(s.emailHint());
    // The button's label and the card's caption depend on the current state, so their translation
    // is left to refresh().
    refresh();
}
