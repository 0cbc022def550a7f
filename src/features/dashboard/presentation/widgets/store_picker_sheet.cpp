/*
 * Lists the member's stores in a sheet and starts the switch to the one tapped. The rows hold no
 * state of their own: each change reported by the store actions discards them and builds them anew
 * from the session, the actions and the remembered target. Tapping another store remembers it,
 * shows a spinner on its row and starts the switch; the sheet is accepted when a later change
 * finds no switch running. Tapping the current store, or asking for a new one, rejects the sheet
 * instead.
 */
#include "features/dashboard/presentation/widgets/store_picker_sheet.h"

#include "core/error/guarded.h"
#include "core/motion/kivo_motion.h"
#include "core/motion/kivo_transform_effect.h"
#include "core/session/session.h"
#include "core/session/store_actions.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/kivo_elided_label.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_tint.h"
#include "features/dashboard/presentation/dashboard_strings.h"
#include "features/dashboard/presentation/widgets/dashboard_pieces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

using DashboardText::setTextColor;

namespace {

// The store category's icon in the accent.
class CategoryMark : public QWidget {
public:
    CategoryMark(QIcon icon, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KivoColors::withOpacity(KivoColors::accent, 0.12));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The pixmap is sized in device pixels, so the copy takes the same size and ratio: at a
        // ratio of 2, a 44 by 44 pixmap is still drawn 22 wide.
        QPixmap pm = m_icon.pixmap(QSize(22, 22), devicePixelRatioF());
        QPixmap tinted(pm.size());
        tinted.setDevicePixelRatio(pm.devicePixelRatio());
        tinted.fill(Qt::transparent);
        {
            // The inner block ends this painter before the tinted pixmap is drawn below.
            QPainter tp(&tinted);
            tp.drawPixmap(0, 0, pm);
            // SourceIn keeps the icon's transparency and replaces its colours, so the fill shows
            // the accent only where the icon has pixels.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), QColor::fromRgba(KivoColors::accent));
        }
        // An offset of 9 centres the 22 px icon in the 40 px square, as (40 - 22) / 2 = 9.
        p.drawPixmap(QPointF(9, 9), tinted);
    }

private:
    QIcon m_icon;
};

// The end of a row: a check on the current store, a turning arc on the store being switched
// to, or nothing.
class RowMark : public QWidget {
public:
    enum Kind { none, check, spinner };
    RowMark(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
    {
        setFixedSize(22, 22);
        // With motion off the animation never starts and the angle stays 0, so the spinner shows
        // as a still arc.
        if (m_kind == spinner && KivoMotion::of(this).enabled()) {
            m_turn.setStartValue(0.0);
            m_turn.setEndValue(360.0);
            m_turn.setDuration(900);
            // Loops without end; the animation is a member, so it stops when the mark is destroyed
            // with its row.
            m_turn.setLoopCount(-1);
            QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                m_angle = v.toDouble();
                update();
            });
            m_turn.start();
        }
    }
    Kind kind() const { return m_kind; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QColor::fromRgba(KivoColors::accent);
        if (m_kind == check) {
            KivoIcons::drawMaterial(p, QRectF(rect()), QStringLiteral("check_circle"), accent);
        } else if (m_kind == spinner) {
            p.setPen(QPen(accent, 2.2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, anticlockwise when positive. The negated
            // angle therefore turns the arc clockwise: at 90 it starts at -1440. The span of 270 *
            // 16 leaves a quarter of the circle open.
            p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), int(-m_angle * 16), 270 * 16);
        }
    }

private:
    Kind m_kind;
    QVariantAnimation m_turn;
    double m_angle = 0;
};

} // namespace

StorePickerSheet::StorePickerSheet(std::shared_ptr<const Session> session, StoreActions *actions, QWidget *openedFrom)
    : KivoSheetContent(openedFrom), m_session(std::move(session)), m_actions(actions)
{
    setObjectName(QStringLiteral("storePickerSheet"));
    m_list = new QWidget(this);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    body()->addWidget(m_list);
    if (m_actions)
        m_actions->onChange(this, [this] { onStoreState(); });
    rebuild();
}

QStringList StorePickerSheet::storeIds() const
{
    QStringList ids;
    if (m_session)
        for (const StoreModel &s : m_session->stores().value_or(QList<StoreModel>()))
            ids << s.id;
    return ids;
}

KivoPressable *StorePickerSheet::row(const QString &storeId) const
{
    return m_storeRows.value(storeId);
}

double StorePickerSheet::rowFade(const QString &storeId) const
{
    KivoPressable *r = row(storeId);
    auto *effect = r ? qobject_cast<KivoTransformEffect *>(r->graphicsEffect()) : nullptr;
    // An unknown store, or a row without the effect, counts as fully opaque.
    return effect ? effect->fade() : 1.0;
}

bool StorePickerSheet::rowShowsCheck(const QString &storeId) const
{
    KivoPressable *r = row(storeId);
    // Relies on the object names rebuild() gives the marks, so the two must change together; the
    // same holds for the spinner below.
    return r && r->findChild<QWidget *>(QStringLiteral("rowCheck"));
}

bool StorePickerSheet::rowShowsSpinner(const QString &storeId) const
{
    KivoPressable *r = row(storeId);
    return r && r->findChild<QWidget *>(QStringLiteral("rowSpinner"));
}

void StorePickerSheet::onStoreState()
{
    // The switch ended: the sheet closes (the home rebinds from the same state).
    if (m_switchingTo && m_actions && !m_actions->isSwitching()) {
        // Forgotten before rebuilding, so the new rows carry no spinner and a further store change
        // cannot accept the sheet a second time.
        m_switchingTo.reset();
        rebuild();
        accept();
        return;
    }
    rebuild();
}

void StorePickerSheet::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of; spacings
    // have no widget. The widgets are deleted later because tapStore() calls this from within the
    // tap handler of one of these rows.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Cleared before the early returns below, so that row() gives null rather than a widget
    // waiting to be deleted.
    m_storeRows.clear();
    m_create = nullptr;
    if (!m_session || !m_actions)
        return;
    const QList<StoreModel> stores = m_session->stores().value_or(QList<StoreModel>());
    // With no stores the sheet stays empty: the title and the create row are left out too.
    if (stores.isEmpty())
        return;
    const bool switching = m_actions->isSwitching();
    const std::optional<StoreModel> current = m_session->store();
    const DashboardStrings s = DashboardStrings::of(parentWidget() ? parentWidget() : this);

    auto *title = new QLabel(s.chooseStore(), m_list);
    title->setObjectName(QStringLiteral("storePickerTitle"));
    title->setFont(AppTextStyles::heading3().font());
    setTextColor(title, textColor());
    m_rows->addWidget(title);
    m_rows->addSpacing(8);

    for (const StoreModel &store : stores) {
        const bool isTarget = m_switchingTo && *m_switchingTo == store.id;
        const bool isCurrent = current && current->id == store.id;
        auto *face = new QWidget;
        auto *row = new QHBoxLayout(face);
        row->setContentsMargins(8, 10, 8, 10);
        row->setSpacing(14);
        row->addWidget(new CategoryMark(categoryIcon(store), face));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new KivoElidedLabel(store.name, face);
        name->setFont(AppTextStyles::label().withWeight(600).font());
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextColor(name, textColor());
        texts->addWidget(name);
        if (!store.city.isEmpty()) {
            auto *city = new QLabel(store.city, face);
            city->setFont(AppTextStyles::bodySmall().font());
            setTextColor(city, mutedColor());
            texts->addWidget(city);
        }
        row->addLayout(texts, 1);
        // The target is tested first, so a row has at most one mark, and the store being switched
        // to keeps its spinner even if the session already reports it as current.
        if (isTarget) {
            auto *mark = new RowMark(RowMark::spinner, face);
            mark->setObjectName(QStringLiteral("rowSpinner"));
            row->addWidget(mark);
        } else if (isCurrent) {
            auto *mark = new RowMark(RowMark::check, face);
            mark->setObjectName(QStringLiteral("rowCheck"));
            row->addWidget(mark);
        }
        auto *pressable = new KivoPressable(face, m_list);
        pressable->setObjectName(QStringLiteral("storeRow:") + store.id);
        pressable->setAccessibleName(store.name);
        pressable->setHaptic(true);
        pressable->setPressedScale(0.97);
        pressable->setFocusPolicy(Qt::StrongFocus);
        pressable->setEnabled(!switching);
        // During a switch the target alone stays at full strength. If the switch was not started
        // from this sheet there is no target, and all the rows fade to 0.4.
        kivoTransformEffect(pressable)->setFade(switching && !isTarget ? 0.4 : 1.0);
        // The store is captured by value, as the row outlives the local list it comes from.
        pressable->setOnTap([this, store] { tapStore(store); });
        m_rows->addWidget(pressable);
        m_storeRows.insert(store.id, pressable);
    }

    auto *divider = new QWidget(m_list);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(isDark() ? KivoColors::borderDark : KivoColors::borderLight));
    divider->setPalette(pal);
    m_rows->addSpacing(4);
    m_rows->addWidget(divider);
    m_rows->addSpacing(4);

    auto *face = new QWidget;
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(8, 10, 8, 10);
    row->setSpacing(14);
    auto *plus = new KivoTint(face);
    plus->setFixedSize(40, 40);
    plus->setObjectName(QStringLiteral("createStoreIcon"));
    plus->setFill(QColor::fromRgba(KivoColors::withAlpha(KivoColors::accent, 30)));
    plus->setRadius(12);
    auto *plusLayout = new QHBoxLayout(plus);
    plusLayout->setContentsMargins(0, 0, 0, 0);
    auto *plusGlyph = new QLabel(QStringLiteral("+"), plus);
    plusGlyph->setAlignment(Qt::AlignCenter);
    plusGlyph->setFont(AppTextStyles::heading3().font());
    setTextColor(plusGlyph, QColor::fromRgba(KivoColors::accent));
    plusLayout->addWidget(plusGlyph);
    row->addWidget(plus);
    auto *label = new QLabel(s.createNewStore(), face);
    label->setFont(AppTextStyles::label().withWeight(600).font());
    setTextColor(label, QColor::fromRgba(KivoColors::accent));
    row->addWidget(label, 1);
    // Follows the store rows during a switch, disabled and faded, but is never a target and so has
    // no full-strength case.
    m_create = new KivoPressable(face, m_list);
    m_create->setObjectName(QStringLiteral("createStoreRow"));
    m_create->setAccessibleName(s.createNewStore());
    m_create->setPressedScale(0.97);
    m_create->setFocusPolicy(Qt::StrongFocus);
    m_create->setEnabled(!switching);
    kivoTransformEffect(m_create)->setFade(switching ? 0.4 : 1.0);
    m_create->setOnTap([this] {
        KivoHaptics::lightImpact();
        // Emitted before the sheet is rejected, so listeners hear the request while it is still
        // open.
        emit createStoreRequested();
        reject();
    });
    m_rows->addWidget(m_create);
}

void StorePickerSheet::tapStore(const StoreModel &store)
{
    // Tested again at the tap, because the rows show the state of the last rebuild and a switch
    // may have begun since.
    if (!m_actions || m_actions->isSwitching())
        return;
    const std::optional<StoreModel> current = sessionStore(m_session);
    if (current && current->id == store.id) {
        reject();
        return;
    }
    KivoHaptics::mediumImpact();
    // Must be set before the rebuild, which reads it to place the spinner, and before the switch
    // starts, since onStoreState() closes the sheet only when a target is set.
    m_switchingTo = store.id;
    // No switch is running yet, so this pass adds just the spinner; fading and disabling come with
    // a rebuild made while the actions report switching. The store passed in lives in the old
    // row's handler and is still needed below, which the deferred deletion allows.
    rebuild();
    // Not waited for here: the end of the switch is noticed through the change callback, in
    // onStoreState().
    Guarded::startDetached(m_actions->add(SwitchStore{store.id}));
}
