/*
 * Holds the table of phone countries, the sheet that lists it and the chip that shows the current
 * choice. CountryPickerSheet::open() builds the list and hands it to KivoBottomSheet; a tapped row
 * calls choose() with its index, which reports the country and then closes the sheet. Rows,
 * indexes and table share one order. The chip does not open the sheet itself: it runs the tap
 * callback it was given and shows whatever setCountry() last received. Keyboard focus sits on the
 * KivoPressable wrappers while the tint and border are painted by other widgets, so event filters
 * turn focus changes into repaints.
 */
#include "features/auth/presentation/widgets/country_picker_sheet.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_bottom_sheet.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_pressable.h"
#include "features/auth/presentation/widgets/auth_form_kit.h"
#include "features/auth/presentation/widgets/flag_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

const QList<PhoneCountry> &phoneCountries()
{
    // Built on the first call and kept for the rest of the program, so references into it stay
    // valid. The position of an entry is the index that choose() takes, and the first entry is the
    // one PhoneFormScreen starts with.
    static const QList<PhoneCountry> list{
        {QStringLiteral("+237"), QStringLiteral("🇨🇲"), QStringLiteral("Cameroon")},
        {QStringLiteral("+234"), QStringLiteral("🇳🇬"), QStringLiteral("Nigeria")},
        {QStringLiteral("+233"), QStringLiteral("🇬🇭"), QStringLiteral("Ghana")},
        {QStringLiteral("+254"), QStringLiteral("🇰🇪"), QStringLiteral("Kenya")},
        {QStringLiteral("+225"), QStringLiteral("🇨🇮"), QStringLiteral("Côte d'Ivoire")},
        {QStringLiteral("+221"), QStringLiteral("🇸🇳"), QStringLiteral("Senegal")},
        {QStringLiteral("+256"), QStringLiteral("🇺🇬"), QStringLiteral("Uganda")},
        {QStringLiteral("+255"), QStringLiteral("🇹🇿"), QStringLiteral("Tanzania")},
        {QStringLiteral("+27"), QStringLiteral("🇿🇦"), QStringLiteral("South Africa")},
        {QStringLiteral("+1"), QStringLiteral("🇺🇸"), QStringLiteral("United States")},
        {QStringLiteral("+44"), QStringLiteral("🇬🇧"), QStringLiteral("United Kingdom")},
        {QStringLiteral("+33"), QStringLiteral("🇫🇷"), QStringLiteral("France")},
    };
    return list;
}

// ---------------------------------------------------------------------------------------

namespace {

// One row of the sheet: flag, name filling the row, dial code; a hover and focus tint.
class CountryRow : public QWidget {
public:
    CountryRow(const PhoneCountry &c, QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(56);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(14);
        auto *flag = new FlagView(c.flag, 24, this);
        row->addWidget(flag);
        auto *name = new AuthLabel(AppTextStyles::bodyLarge(), AuthTone::primary, this);
        name->setText(c.name);
        row->addWidget(name, 1);
        auto *code = new AuthLabel(AppTextStyles::mono(14), AuthTone::secondary, this);
        code->setText(c.code);
        row->addWidget(code);
        // Makes Qt send the hover events that event() turns into repaints.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The keyboard focus belongs to the KivoPressable around this row, so the focus frame is
        // asked of the parent and not of the row.
        const QWidget *tile = parentWidget();
        const bool lit = underMouse() || AppStyle::showsFocusFrame(tile);
        if (!lit)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::fillDark : KivoColors::fillLight));
        // The inset leaves a 52 high tint in the 56 high row, so the tints of two neighbouring
        // rows do not touch.
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
    }
    bool event(QEvent *e) override
    {
        // The tint is decided from underMouse() at paint time, so entering and leaving must each
        // trigger a repaint.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }
};

// Repaints the row when its pressable gains or loses the keyboard focus.
class FocusRepaint : public QObject {
public:
    // The pressable is passed as parent, so the filter is deleted together with the widget it
    // watches.
    FocusRepaint(QWidget *row, QObject *parent) : QObject(parent), m_row(row) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            m_row->update();
        // False lets the focus event go on to the pressable, which still has to handle it.
        return false;
    }

private:
    QWidget *m_row;
};

// The grab handle on top of the sheet.
class SheetHandle : public QWidget {
public:
    explicit SheetHandle(QWidget *parent) : QWidget(parent) { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(AppTheme::isDark(this) ? KivoColors::borderDark : KivoColors::borderLight));
        // A 40 by 4 bar centred in the width: in a sheet 360 wide it runs from x 160 to 200.
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 8, 40, 4), 2, 2);
    }
};

} // namespace

// Stacks the handle above a scrolling column with one pressable per country. Twelve rows ask for
// 20 + 672 + 12 = 704, so the minimum height is capped at 460 and the scroll area takes up what
// does not fit.
CountryPickerSheet::CountryPickerSheet(std::function<void(const PhoneCountry &)> onChosen, QWidget *parent)
    : QWidget(parent), m_onChosen(std::move(onChosen))
{
    setObjectName(QStringLiteral("countryPickerSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->setSpacing(0);
    outer->addWidget(new SheetHandle(this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 0, 8, 0);
    rows->setSpacing(0);
    const QList<PhoneCountry> &countries = phoneCountries();
    for (int i = 0; i < countries.size(); ++i) {
        // Made without a parent because it is handed to the pressable; its paintEvent() counts on
        // finding the pressable as its parent.
        auto *face = new CountryRow(countries[i], nullptr);
        auto *tile = new KivoPressable(face, list);
        tile->setObjectName(QStringLiteral("country_") + countries[i].code);
        tile->setPressedScale(0.97);
        // choose() gives its own light impact, so the pressable's haptic stays off to avoid a
        // second one for the same tap.
        tile->setHaptic(false);
        tile->setAccessibleName(countries[i].name + QLatin1Char(' ') + countries[i].code);
        // Captures the index by value, and choose() looks it up in the same table. Rows must
        // therefore be added in table order, without skipping an entry.
        tile->setOnTap([this, i] { choose(i); });
        tile->setFocusPolicy(Qt::StrongFocus);
        tile->installEventFilter(new FocusRepaint(face, tile));
        rows->addWidget(tile);
        m_rows << tile;
    }
    // setWidget() switches the widget's background fill on, so the fill has to be cleared after
    // this call, not only before it.
    scroll->setWidget(list);
    // The scroll area paints its widget by default; the sheet's surface shows through.
    list->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    // Tall enough for every row when the window allows it.
    setMinimumHeight(qMin(20 + 56 * int(countries.size()) + 12, 460));
}

// Accepts one choice per sheet. An index outside the table is ignored without using up that
// choice, so a valid one can still follow.
void CountryPickerSheet::choose(int index)
{
    if (m_chosen || index < 0 || index >= phoneCountries().size())
        return;
    // Set before the callback runs, so a second tap or a nested call during it returns at the
    // check above.
    m_chosen = true;
    KivoHaptics::lightImpact();
    const PhoneCountry country = phoneCountries().at(index);
    // The callback is foreign code and may delete this sheet. The guarded pointer tells whether
    // members may still be touched afterwards.
    QPointer<CountryPickerSheet> self = this;
    if (m_onChosen)
        m_onChosen(country);
    if (!self)
        return;
    // Outside a KivoBottomSheet the country is still reported and there is nothing to close. The
    // sheet closes with the dial code as its result, for example "+237".
    if (KivoBottomSheet *sheet = KivoBottomSheet::of(this))
        sheet->close(QVariant(country.code));
}

CountryPickerSheet *CountryPickerSheet::open(QWidget *anyWidget, std::function<void(const PhoneCountry &)> onChosen)
{
    auto *content = new CountryPickerSheet(std::move(onChosen));
    // The content has no parent yet, so when no sheet opens it must be deleted here. The caller
    // then gets null and onChosen is never run.
    if (!KivoBottomSheet::open(anyWidget, content)) {
        delete content;
        return nullptr;
    }
    return content;
}

// ---------------------------------------------------------------------------------------

class ChipFace : public QWidget {
public:
    // Lays out the chip's flag, dial code and arrow slot. The class stays at global scope because
    // the header's "class ChipFace *" names a global type; inside the unnamed namespace it would
    // be a different one.
    explicit ChipFace(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 10, 0);
        row->setSpacing(8);
        flag = new FlagView(QString(), 20, this);
        row->addWidget(flag);
        code = new AuthLabel(AppTextStyles::mono(16), AuthTone::primary, this);
        row->addWidget(code);
        // An empty widget that only reserves room in the layout; CountryChip::paintEvent() reads
        // its geometry and draws the arrow there.
        arrow = new QWidget(this);
        arrow->setFixedSize(12, 12);
        row->addWidget(arrow);
    }
    FlagView *flag;
    AuthLabel *code;
    QWidget *arrow;
};

CountryChip::CountryChip(std::function<void()> onTap, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("countryChip"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_face = new ChipFace(nullptr);
    m_pressable = new KivoPressable(m_face, this);
    m_pressable->setPressedScale(0.97);
    m_pressable->setHaptic(true);
    m_pressable->setOnTap(std::move(onTap));
    m_pressable->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_pressable);
    // The border that shows the focus is painted by the chip, while the focus itself is on the
    // pressable, hence the filter.
    m_pressable->installEventFilter(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are read from the theme at paint time, so a theme change needs no more than a
    // repaint.
    WidgetChange::watch(this, WidgetChange::theme, [this] { update(); });
}

void CountryChip::setCountry(const QString &flag, const QString &dialCode)
{
    m_flag = flag;
    m_dialCode = dialCode;
    m_face->flag->setFlag(flag);
    m_face->code->setText(dialCode);
    m_pressable->setAccessibleName(dialCode);
    updateGeometry();
    update();
}

// Measures the fixed text "+000" instead of the current code, so "+1" and "+237" give the same
// width and the field beside the chip does not move. The 28 is the width of a FlagView of size 20
// (20 × 1.4).
QSize CountryChip::sizeHint() const
{
    const QFontMetrics fm(AppTextStyles::mono(16).font());
    return {14 + 28 + 8 + fm.horizontalAdvance(QStringLiteral("+000")) + 8 + 12 + 12, 56};
}

// Paints the box and the arrow beneath the child widgets. The arrow's geometry is relative to the
// face, so the pressable's position is added to bring it into chip coordinates.
void CountryChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDark(this);
    p.setBrush(QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::surfaceLight));
    const bool focused = AppStyle::showsFocusFrame(m_pressable);
    p.setPen(QPen(focused ? QColor::fromRgba(KivoColors::accent)
                          : QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight),
                  focused ? 1.5 : 1.0));
    // The inset of 0.75 is half of the thicker 1.5 pen, so the focused border is not cut off at
    // the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
    // The down arrow.
    const QRect a = m_face->arrow->geometry().translated(m_pressable->geometry().topLeft());
    QPen pen(authToneColor(AuthTone::secondary, this), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(a).center();
    // Three points around the centre: for a centre of (50, 28) the line goes (46, 26), (50, 30),
    // (54, 26).
    p.drawPolyline(QPolygonF{QPointF(c.x() - 4, c.y() - 2), QPointF(c.x(), c.y() + 2), QPointF(c.x() + 4, c.y() - 2)});
}

bool CountryChip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pressable && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}
