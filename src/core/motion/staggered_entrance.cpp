/*
 * Reveals the items of a group in overlapping time slots driven by one shared animation. The
 * group's first show event either starts that animation or marks the group as skipped, and
 * progressChanged passes each step on to the items. An item finds its group among its ancestors
 * when shown, works out its own share of the group's progress and applies it through its transform
 * effect. The ids already played live in one set for the whole process.
 */
#include "core/motion/staggered_entrance.h"

#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/widgets/clear_layout.h"

#include <QVBoxLayout>

namespace {
QSet<QString> &played()
{
    static QSet<QString> ids;
    return ids;
}

void placeChild(QWidget *host, QWidget *child)
{
    auto *layout = qobject_cast<QVBoxLayout *>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    clearLayout(layout);
    if (child)
        layout->addWidget(child);
}
} // namespace

StaggerGroup::StaggerGroup(const QString &id, int itemCount, QWidget *child, QWidget *parent)
    : QWidget(parent), m_id(id), m_itemCount(itemCount)
{
    m_controller.setStartValue(0.0);
    m_controller.setEndValue(1.0);
    m_controller.setDuration(totalDurationMs());
    connect(&m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        emit progressChanged();
    });
    placeChild(this, child);
}

void StaggerGroup::setChild(QWidget *child)
{
    placeChild(this, child);
}

bool StaggerGroup::hasPlayed(const QString &id)
{
    return played().contains(id);
}

void StaggerGroup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Hiding and showing the same group again does not replay it.
    if (m_started)
        return;
    m_started = true;
    if (!KivoMotion::of(this).enabled() || played().contains(m_id)) {
        m_skip = true;
        m_value = 1.0;
        // Items shown before this point drew themselves for value 0 and would stay transparent
        // without this signal.
        emit progressChanged();
        return;
    }
    // Recorded at the start, so a group destroyed in mid-run still counts as played.
    played().insert(m_id);
    m_controller.start();
}

StaggeredEntrance::StaggeredEntrance(int index, QWidget *child, QWidget *parent) : QWidget(parent), m_index(index)
{
    placeChild(this, child);
}

void StaggeredEntrance::setChild(QWidget *child)
{
    placeChild(this, child);
}

void StaggeredEntrance::attach()
{
    if (m_group)
        return;
    // The nearest enclosing group wins. The search waits for the first show because the item may
    // be given its final parent after construction.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *g = qobject_cast<StaggerGroup *>(w)) {
            m_group = g;
            connect(g, &StaggerGroup::progressChanged, this, &StaggeredEntrance::refresh);
            break;
        }
    }
}

// A run lasts 35 * 5 + 220 = 395 ms. Item 2 has the slot from 70 to 290 ms, about 0.18 to 0.73 of
// the run; item 5 ends exactly at 1.
double StaggeredEntrance::progress() const
{
    if (!m_group || m_group->skip())
        return 1.0;
    const double total = m_group->totalDurationMs();
    const double start = qBound(0.0, StaggerGroup::perItemDelayMs * m_index / total, 1.0);
    const double end =
        qBound(0.0, (StaggerGroup::perItemDelayMs * m_index + StaggerGroup::childDurationMs) / total, 1.0);
    // From index 12 on (420 ms) both bounds are clamped to 1, so the item appears at once when the
    // run ends.
    if (start >= end)
        return m_group->value() >= 1.0 ? 1.0 : 0.0;
    return KivoCurves::interval(m_group->value(), start, end, KivoCurves::easeOutCubic());
}

void StaggeredEntrance::refresh()
{
    const double t = progress();
    if (t >= 1.0) {
        // An item that never animated gets no effect just to be shown at rest.
        if (auto *e = qobject_cast<KivoTransformEffect *>(graphicsEffect())) {
            e->setOpacity(1);
            e->setTranslation({});
        }
        return;
    }
    auto *e = kivoTransformEffect(this);
    e->setOpacity(t);
    e->setTranslation(QPointF(0, (1.0 - t) * 12.0));
}

void StaggeredEntrance::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    attach();
    refresh();
}
