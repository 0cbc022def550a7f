/*
 * Builds the list from which the outgoing phone is picked. The step starts with a loading mark,
 * and each call of setUnits() replaces the whole column, either with an empty state that leads to
 * adding a phone or with one tappable card per unit. The step keeps no selection of its own: a tap
 * only emits the unit, and the new choice is framed once setUnits() is called again with it.
 */
#include "features/devices/presentation/widgets/swap_outgoing_step.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/widgets/clear_layout.h"
#include "core/widgets/kivo_empty_state.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_loading.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "features/devices/presentation/swap_strings.h"
#include "features/devices/presentation/widgets/device_intake_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace DeviceIntakeUi;

namespace {

// The card of one unit of the outgoing list: its title, its IMEI and its price; the chosen
// one tinted and framed in the accent.
class UnitCard : public QWidget {
public:
    UnitCard(const ProductUnit &unit, bool chosen) : m_chosen(chosen)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        // The title falls back from the variant label to the IMEI, then to the first eight
        // characters of the id, so a card is not left nameless when a unit lacks the first two. An
        // empty string counts as missing, just like an absent value.
        QString title = unit.variantLabel.value_or(QString());
        if (title.isEmpty())
            title = unit.imei.value_or(QString());
        if (title.isEmpty())
            title = unit.id.left(8);
        auto *name = kivoLabel(AppTextStyles::bodyMedium(), std::nullopt, QStringLiteral("unitTitle"), this);
        name->setText(title);
        col->addWidget(name);
        // When the IMEI already serves as the title, it is shown here a second time.
        if (unit.imei && !unit.imei->isEmpty()) {
            auto *imei = kivoLabel(AppTextStyles::caption(QColor::fromRgba(KivoColors::secondaryText)),
                                   QColor::fromRgba(KivoColors::secondaryText), QStringLiteral("unitImei"), this);
            imei->setText(*unit.imei);
            col->addWidget(imei);
        }
        row->addLayout(col, 1);
        auto *price = kivoLabel(AppTextStyles::bodyMedium(),
                                chosen ? std::optional<QColor>(QColor::fromRgba(KivoColors::accent)) : std::nullopt,
                                QStringLiteral("unitPrice"), this);
        price->setText(money(unit.sellingPrice));
        row->addWidget(price);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_chosen ? QColor::fromRgba(KivoColors::accent) : QColor(Qt::white);
        if (m_chosen)
            fill.setAlphaF(0.08);
        // The frame is drawn centred on its path, so half of the 1.5 pen (0.75) falls outside it;
        // the inset of 1 below keeps that half within the widget instead of clipping it.
        p.setPen(QPen(m_chosen ? QColor::fromRgba(KivoColors::accent) : QColor(0xE5, 0xE7, 0xEB), m_chosen ? 1.5 : 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

private:
    bool m_chosen;
};

KivoPressable *unitChoice(const ProductUnit &unit, bool chosen, std::function<void()> onTap)
{
    auto *pressable = new KivoPressable(new UnitCard(unit, chosen));
    // The unit id makes the object name distinct for each row, so that one card can be looked up
    // by name.
    pressable->setObjectName(QStringLiteral("unitChoice_") + unit.id);
    pressable->setOnTap(std::move(onTap));
    return pressable;
}

} // namespace

SwapOutgoingStep::SwapOutgoingStep(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("swapOutgoing"));
    m_outgoingBox = new QVBoxLayout(this);
    m_outgoingBox->setContentsMargins(0, 0, 0, 0);
    m_outgoingBox->setSpacing(8);
    m_outgoingBox->addWidget(new KivoLoading(36), 0, Qt::AlignHCenter);
    m_outgoingBox->addStretch(1);
}

void SwapOutgoingStep::setUnits(const QList<ProductUnit> &units, const std::optional<ProductUnit> &chosen)
{
    // The loading mark or the previous list and its stretch must go first, or the rows would pile
    // up with every call.
    clearLayout(m_outgoingBox);
    const DeviceIntakeStrings s(l10nOf(this));
    if (units.isEmpty()) {
        auto *empty = new KivoEmptyState(
            KivoIcons::material(QStringLiteral("phone_android"), QColor::fromRgba(KivoColors::accent), 28), s.noUnits(),
            s.noUnitsText(), s.addPhone(), [this] { emit addPhoneAsked(); });
        empty->setObjectName(QStringLiteral("swapNoUnits"));
        m_outgoingBox->addWidget(empty);
        m_outgoingBox->addStretch(1);
        return;
    }
    m_outgoingBox->addWidget(caption(s.chooseFromStock()));
    for (const ProductUnit &unit : units) {
        // Units are matched by id, so a chosen unit with other fields since changed still marks
        // its row; with no choice, no row is marked.
        const bool isChosen = chosen && chosen->id == unit.id;
        // The unit is captured by value because the tap comes long after the loop and the caller's
        // list may be gone by then.
        auto *row = unitChoice(unit, isChosen, [this, unit] {
            KivoHaptics::selectionClick();
            emit unitChosen(unit);
        });
        m_outgoingBox->addWidget(row);
    }
    m_outgoingBox->addStretch(1);
}
