/*
 * Gives the sign-in screens their shared parts: text and label helpers, the step that follows a
 * successful sign-in, a page base and an animated message. A page subclass builds its column and
 * hands it to finishPage; from then on show and resize events recompute the margins, and a
 * language change sets the texts again. The message view keeps its text and two animations, whose
 * current values are read only while painting.
 */
#include "features/auth/presentation/auth_entry_screens.h"

#include "core/bloc/locale_cubit.h"
#include "core/bloc/store_bloc.h"
#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/router/app_router.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/adaptive_layout.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "l10n/app_localizations.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <cmath>

namespace AuthEntryUi {

const AppLocalizations &localizations(const LocaleCubit *locale, const QObject *context)
{
    // A given cubit decides alone, and any language code other than "fr" gives English. Without
    // one, the lookup from `context` may find nothing, and English is again the fallback.
    if (locale)
        return locale->state().languageCode == QLatin1String("fr") ? AppLocalizations::french()
                                                                   : AppLocalizations::english();
    const AppLocalizations *l = AppLocalizations::of(context);
    return l ? *l : AppLocalizations::english();
}

void applyStyle(QLabel *label, const KivoTextStyle &style)
{
    label->setFont(style.font());
    QPalette pal = label->palette();
    // The colour is resolved once, at this call, so a label has to be styled again to pick up
    // another theme.
    pal.setColor(QPalette::WindowText, style.resolvedColor(label));
    label->setPalette(pal);
}

QLabel *makeLabel(const KivoTextStyle &style, QWidget *parent, Qt::Alignment alignment, bool wrap)
{
    auto *label = new QLabel(parent);
    label->setAlignment(alignment);
    label->setWordWrap(wrap);
    // Plain text keeps Qt from detecting markup: a name containing "<b>" is shown as typed.
    label->setTextFormat(Qt::PlainText);
    applyStyle(label, style);
    return label;
}

void landSignedIn(const AuthAuthenticated &state, StoreBloc *stores, QWidget *context, const QString &home)
{
    QList<StoreModel> models;
    for (const QJsonValue &v : state.stores) {
        // A store the server described in an unreadable way is left out of the list.
        try {
            // toObject gives an empty object for an entry that is not one, so such an entry goes
            // through fromJson like the rest. The try sits inside the loop so that one bad store
            // does not cost the others.
            models.append(StoreModel::fromJson(v.toObject()));
        } catch (const std::exception &e) {
            qInfo().noquote() << "[Auth] store left out:" << e.what();
        }
    }
    // The event is sent before the route changes, but its completion is not awaited, so `home`
    // must cope with stores that are still loading. An empty list is sent too.
    if (stores)
        guarded::startDetached(stores->add(LoadStores{models}));
    if (AppRouter *router = AppRouter::of(context))
        router->go(home);
}

} // namespace AuthEntryUi

// ---------------------------------------------------------------------------------------

AuthEntryPage::AuthEntryPage(int topPadding, QWidget *parent) : QWidget(parent), m_topPadding(topPadding) {}

void AuthEntryPage::finishPage(QVBoxLayout *column)
{
    // The column is stored before the texts are set because it also marks the page as built:
    // relayout and changeEvent skip their work while it is null. Call this from the subclass's
    // constructor or later, since retranslate is pure virtual here.
    m_pageColumn = column;
    retranslate();
}

void AuthEntryPage::relayout()
{
    if (!m_pageColumn)
        return;
    const QWidget *win = window();
    // The margins follow the width of the enclosing window, not of the page. A page that is its
    // own window uses its own width.
    const int windowWidth = win && win != this ? win->width() : width();
    m_pageColumn->setContentsMargins(centeredContentPadding(windowWidth, 24, 480, 24, m_topPadding).toMargins());
}

void AuthEntryPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).scaffoldBackground);
}

void AuthEntryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AuthEntryPage::changeEvent(QEvent *event)
{
    // Before finishPage the page is still being built: its texts come then.
    if (event->type() == QEvent::LanguageChange && m_pageColumn)
        retranslate();
    QWidget::changeEvent(event);
}

void AuthEntryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The enclosing window may differ from the one at construction, so the margins are worked out
    // again on show.
    relayout();
}

// ---------------------------------------------------------------------------------------

namespace {
constexpr int kBoxPadH = 16;
constexpr int kBoxPadV = 12;
constexpr double kShakeAmplitude = 6;
} // namespace

AuthMessageView::AuthMessageView(Look look, QWidget *parent)
    : QWidget(parent), m_look(look), m_color(QColor::fromRgba(KivoColors::failure))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.setDuration(200);
    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    m_shake.setDuration(280);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_shake, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setVisible(false);
}

KivoTextStyle AuthMessageView::style() const
{
    return m_look == Look::box ? AppTextStyles::bodySmall(m_color) : AppTextStyles::bodySmall(m_color).withWeight(500);
}

void AuthMessageView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void AuthMessageView::setMessage(const std::optional<QString> &message)
{
    // An empty string counts as no message. Setting the text already shown does nothing, so to
    // shake again for the same error, clear the message first.
    const std::optional<QString> shown = message && !message->isEmpty() ? message : std::nullopt;
    if (shown == m_message)
        return;
    m_message = shown;
    setAccessibleName(m_message.value_or(QString()));
    setVisible(m_message.has_value());
    updateGeometry();
    // start() has no effect on a running animation, so both are stopped first; otherwise a message
    // that changes midway would not replay them. With motion turned off they stay stopped and the
    // text appears at once.
    m_fade.stop();
    m_shake.stop();
    if (m_message && KivoMotion::of(this).enabled()) {
        m_fade.start();
        m_shake.start();
    }
    update();
}

QRectF AuthMessageView::textRect(const QRectF &area) const
{
    if (m_look == Look::box)
        return area.adjusted(kBoxPadH, kBoxPadV, -kBoxPadH, -kBoxPadV);
    return area;
}

int AuthMessageView::heightForWidth(int width) const
{
    if (!m_message)
        return 0;
    const QFontMetricsF fm(style().font());
    // The wrap width must match what textRect leaves for painting, or lines get cut off. In a box
    // 320 wide the text wraps at 320 - 2 * 16 = 288, and a 20-high line gives 20 + 2 * 12 = 44.
    // The lower bound of 1 covers widths smaller than the padding.
    const double textWidth = m_look == Look::box ? width - 2 * kBoxPadH : width;
    const QRectF bound = fm.boundingRect(QRectF(0, 0, qMax(1.0, textWidth), 10000),
                                         Qt::TextWordWrap | (m_look == Look::box ? Qt::AlignLeft : Qt::AlignHCenter),
                                         *m_message);
    const double h = qMax(bound.height(), style().lineHeight());
    return int(std::ceil(h + (m_look == Look::box ? 2 * kBoxPadV : 2)));
}

QSize AuthMessageView::sizeHint() const
{
    // 320 stands in while the widget has no width yet.
    const int w = width() > 0 ? width() : 320;
    return QSize(w, heightForWidth(w));
}

QSize AuthMessageView::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout narrow the view freely; the text wraps and the height
    // grows instead.
    return QSize(0, heightForWidth(width() > 0 ? width() : 320));
}

void AuthMessageView::paintEvent(QPaintEvent *)
{
    if (!m_message)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stopped animation is ignored in favour of the resting state, full opacity and no offset,
    // so the text stays visible when nothing was animated.
    const double fade = m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toDouble() : 1.0;
    double offset = 0;
    if (m_shake.state() == QAbstractAnimation::Running) {
        const double t = m_shake.currentValue().toDouble();
        // Three full sine swings that die out as t goes from 0 to 1. At t = 1/12 the sine is 1 and
        // the offset 6 * 11/12 = 5.5 pixels; at t = 1 it is 0, so the shake ends without a jump.
        offset = std::sin(t * 3 * 2 * M_PI) * kShakeAmplitude * (1 - t);
    }
    p.setOpacity(fade);
    p.translate(offset, 0);
    const QRectF area = QRectF(rect());
    if (m_look == Look::box) {
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(m_color, 0.08));
        p.drawRoundedRect(area, 14, 14);
    }
    const KivoTextStyle s = style();
    p.setFont(s.font());
    p.setPen(m_color);
    p.drawText(textRect(area), Qt::TextWordWrap | Qt::AlignVCenter | (m_look == Look::box ? Qt::AlignLeft : Qt::AlignHCenter),
               *m_message);
}
