/*
 * Stacks an icon tile, a title and the optional subtitle and button between two stretches, which
 * keep them vertically centred. The first show starts one animation whose value lands in
 * m_progress, and applyEntrance() turns that single number into the scale, opacity and offset of
 * each part. The title's colour follows the theme through both the show event and a theme watch.
 */
#include "core/widgets/kivo_empty_state.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// A rounded square in a faint accent with the icon recoloured to the accent. The theme is read in
// each paint, so a repaint is enough after a change.
class IconTile : public QWidget {
public:
    explicit IconTile(const QIcon &icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(KivoColors::accent, AppTheme::isDark(this) ? 0.12 : 0.08));
        p.drawRoundedRect(QRectF(rect()), 24, 24);
        if (m_icon.isNull())
            return;
        // Asked for at the screen's pixel ratio; the tinted copy takes the same size and ratio, so
        // the icon stays sharp and aligned.
        QPixmap pm = m_icon.pixmap(QSize(40, 40), devicePixelRatioF());
        QPixmap tinted(pm.size());
        tinted.setDevicePixelRatio(pm.devicePixelRatio());
        tinted.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the pixmap it paints on is drawn.
            QPainter tp(&tinted);
            tp.drawPixmap(0, 0, pm);
            // SourceIn keeps the fill only where the icon has already left opaque pixels, so the
            // icon's shape stays and its own colours go.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), QColor::fromRgba(KivoColors::accent));
        }
        // The 40-pixel icon is centred in the 80-pixel tile: (80 - 40) / 2 = 20.
        p.drawPixmap(QPointF(20, 20), tinted);
    }

private:
    QIcon m_icon;
};

QLabel *styledLabel(const QString &text, const KivoTextStyle &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(style.font());
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    if (style.color) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, *style.color);
        l->setPalette(pal);
    }
    return l;
}
} // namespace

KivoEmptyState::KivoEmptyState(const QIcon &icon, const QString &title, const QString &subtitle,
                               const QString &actionLabel, std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    outer->addStretch(1);

    m_tile = new IconTile(icon, this);
    outer->addWidget(m_tile, 0, Qt::AlignHCenter);
    outer->addSpacing(24);

    m_title = styledLabel(title, AppTextStyles::heading3(), this);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, AppTheme::of(this).textColor);
    m_title->setPalette(tp);
    outer->addWidget(m_title);

    if (!subtitle.isEmpty()) {
        outer->addSpacing(8);
        m_subtitle = styledLabel(subtitle, AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::muted)), this);
        outer->addWidget(m_subtitle);
    }
    // Without a callback the button would do nothing, so a label alone creates none and m_button
    // stays null.
    if (!actionLabel.isEmpty() && onAction) {
        outer->addSpacing(24);
        m_button = new KivoButton(actionLabel, std::move(onAction), this);
        // Centred under the message at a button's width, not stretched across a wide page.
        m_button->setMinimumWidth(kActionMinWidth);
        m_button->setMaximumWidth(kActionMaxWidth);
        outer->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);

    // No easing is set, so m_progress runs evenly from 0 to 1 and applyEntrance() shapes the
    // tile's spring itself.
    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setDuration(entranceMs);
    connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        applyEntrance();
    });
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        QPalette p = m_title->palette();
        p.setColor(QPalette::WindowText, AppTheme::of(this).textColor);
        m_title->setPalette(p);
    });
}

void KivoEmptyState::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, AppTheme::of(this).textColor);
    m_title->setPalette(p);
    if (m_played)
        return;
    // Never reset, so hiding and showing the widget again does not replay the entrance.
    m_played = true;
    m_progress = 0;
    // Applied at progress 0 before the animation starts, so the parts do not flash at full opacity
    // first.
    applyEntrance();
    m_entrance.start();
}

void KivoEmptyState::applyEntrance()
{
    // The tile springs in (elastic out, scale 0.6 → 1, fading in); texts and the button
    // fade in while rising from 10% of their own height below.
    const double elastic = KivoCurves::elasticOut().valueForProgress(m_progress);
    auto *tile = kivoTransformEffect(m_tile);
    tile->setScale(0.6 + 0.4 * elastic);
    // The elastic curve overshoots 1: a value of 1.1 gives a scale of 1.04, which is wanted, but
    // opacity has to stay within 0 to 1.
    tile->setOpacity(qBound(0.0, elastic, 1.0));
    for (QWidget *w :
         {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_subtitle), static_cast<QWidget *>(m_button)}) {
        // The subtitle and the button are null when they were not asked for.
        if (!w)
            continue;
        auto *e = kivoTransformEffect(w);
        e->setOpacity(m_progress);
        // Halfway through, a label 40 pixels high sits 0.5 * 0.1 * 40 = 2 pixels low. The height
        // is read at each step, so a layout change during the entrance is followed.
        e->setTranslation(QPointF(0, (1.0 - m_progress) * 0.1 * w->height()));
    }
}
