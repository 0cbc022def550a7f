/*
 * Shows the shop categories as a two-column grid and hands the chosen one, with the sign-up data
 * given to the constructor, to the store details route. A tap runs through selectCategory, which
 * stores the key and calls refresh to push the chosen and error flags into the tiles. onNext opens
 * the next route, or without a choice starts the shake and turns the error look on. The key list,
 * the tiles and the tile labels are parallel lists: index i means the same category in all three,
 * so their order must stay in step.
 */
#include "features/auth/presentation/screens/store_type_screen.h"

#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_back_button.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_haptics.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_pressable.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One category tile: the glyph over the label; chosen, error and plain looks.
class CategoryTile : public QWidget {
public:
    // The screen creates the label and keeps a pointer to it for translating, while adding it to
    // this layout makes the tile its parent. The glyph has no pixmap until the first setLook.
    CategoryTile(const QString &key, AuthLabel *label, QWidget *parent) : QWidget(parent), m_key(key), m_label(label)
    {
        setMinimumHeight(96);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(8, 12, 8, 12);
        col->setSpacing(8);
        m_glyph = new QLabel(this);
        m_glyph->setAlignment(Qt::AlignCenter);
        m_glyph->setFixedHeight(34);
        // Equal stretches above and below keep the glyph and label centred when the tile is taller
        // than its content.
        col->addStretch(1);
        col->addWidget(m_glyph);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        col->addWidget(label);
        col->addStretch(1);
        m_colors.setDuration(200);
        connect(&m_colors, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // Builds the glyph pixmap in the content colour and stores the flags; the frame and fill
    // follow from those flags in paintEvent.
    void setLook(bool chosen, bool error)
    {
        // The pixmap test lets the first call through: a new tile already holds false and false,
        // so comparing flags alone would leave it without a glyph.
        if (chosen == m_chosen && error == m_error && !m_glyph->pixmap().isNull())
            return;
        m_chosen = chosen;
        m_error = error;
        const QColor content = chosen ? QColor::fromRgba(KivoColors::accent) : authToneColor(AuthTone::primary, this);
        m_label->setTone(chosen ? AuthTone::accent : AuthTone::primary);
        const QIcon icon = KivoIcons::storeCategory(m_key);
        QPixmap pm = icon.pixmap(QSize(32, 32), devicePixelRatioF());
        // Tint the glyph in the content colour.
        QPainter tint(&pm);
        // SourceIn keeps the alpha of the glyph and replaces its colour, so the fill below colours
        // the shape and leaves the transparent area transparent.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pm.rect(), content);
        // Painting ends before the pixmap goes to the label, since a pixmap should not be copied
        // while a painter is active on it.
        tint.end();
        m_glyph->setPixmap(pm);
        update();
    }
    bool chosen() const { return m_chosen; }

    // Keeps a 1.4 to 1 shape with a floor of 96: a width of 168 gives 120, while a width of 100
    // would give 71 and is raised to 96.
    int heightForWidth(int w) const override { return qMax(96, qRound(w / 1.4)); }
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDark(this);
        QColor fill = QColor::fromRgba(dark ? KivoColors::surfaceDark : KivoColors::surfaceLight);
        QPen pen(QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight), 1);
        // The chosen look is tested first, so it wins if both flags are set.
        if (m_chosen) {
            fill = KivoColors::withOpacity(KivoColors::accent, 0.08);
            pen = QPen(QColor::fromRgba(KivoColors::accent), 2);
        } else if (m_error) {
            fill = KivoColors::withOpacity(KivoColors::failure, 0.05);
            pen = QPen(QColor::fromRgba(KivoColors::failure), 1);
        }
        if (!m_chosen && !m_error && dark)
            fill = QColor::fromRgba(KivoColors::fillDark);
        p.setPen(pen);
        p.setBrush(fill);
        // A stroke is centred on its path, so the rectangle shrinks by half the pen width to keep
        // the border inside the widget: 1 for the 2 wide pen, 0.5 for the 1 wide one.
        const double inset = pen.widthF() / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 16, 16);
        // Keyboard focus belongs to the pressable around the tile, so the parent is asked. A
        // chosen tile already has an accent border and gets no extra ring.
        const QWidget *press = parentWidget();
        if (AppStyle::showsFocusFrame(press) && !m_chosen) {
            p.setPen(QPen(KivoColors::withOpacity(KivoColors::accent, 0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
        }
    }

private:
    QString m_key;
    AuthLabel *m_label;
    QLabel *m_glyph;
    bool m_chosen = false;
    bool m_error = false;
    QVariantAnimation m_colors;
};

// The pressable receives the focus events but its child paints the ring, so a focus change has to
// repaint the direct children. One instance serves the whole grid.
class TileFocusRepaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            if (auto *w = qobject_cast<QWidget *>(watched))
                for (QWidget *c : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    c->update();
        }
        return false;
    }
};

} // namespace

// The order here decides the grid position (index i goes to row i / 2, column i % 2, so "general"
// at 8 stands alone in row 4) and the index used by tile, retranslate and refresh.
const QStringList &StoreTypeScreen::categoryKeys()
{
    static const QStringList keys{"grocery",  "electronics", "clothing", "cosmetics", "pharmacy",
                                  "hardware", "restaurant",  "bookshop", "general"};
    return keys;
}

StoreTypeScreen::StoreTypeScreen(std::shared_ptr<Navigator> navigator, QString setupToken, QString name,
                                 std::optional<QString> email, bool isAddingNewStore, QWidget *parent)
    : AuthPage(std::move(navigator), parent), m_setupToken(std::move(setupToken)), m_name(std::move(name)),
      m_email(std::move(email)), m_adding(isAddingNewStore)
{
    setObjectName(QStringLiteral("storeTypeScreen"));
    QVBoxLayout *col = column();
    col->addWidget(new SignupStepBar(6, 7));
    col->addSpacing(16);
    // The explicit this-> is needed: a bare back inside the lambda would name the local variable
    // being declared here, not the page's method.
    auto *back = new KivoBackButton([this] { this->back(); });
    back->setObjectName(QStringLiteral("backButton"));
    col->addWidget(back, 0, Qt::AlignLeft);
    col->addSpacing(24);
    m_heading = new AuthLabel(AppTextStyles::heading2());
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setWordWrap(true);
    col->addWidget(m_heading);
    col->addSpacing(8);
    m_sub = new AuthLabel(AppTextStyles::bodyMedium(), AuthTone::secondary);
    m_sub->setWordWrap(true);
    col->addWidget(m_sub);
    col->addSpacing(24);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    AppStyle::mark(scroll, AppStyle::Look::transparent);
    m_gridHost = new QWidget;
    m_gridHost->setAutoFillBackground(false);
    // The grid sits inside a host widget so that the shake can move it sideways without moving the
    // scroll area or its viewport.
    m_grid = new QWidget(m_gridHost);
    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(12);
    auto *focusRepaint = new TileFocusRepaint(this);
    for (int i = 0; i < categoryKeys().size(); ++i) {
        const QString key = categoryKeys()[i];
        auto *label = new AuthLabel(AppTextStyles::label());
        m_tileLabels << label;
        auto *face = new CategoryTile(key, label, nullptr);
        auto *tile = new KivoPressable(face, m_grid);
        tile->setObjectName(QStringLiteral("category_") + key);
        tile->setPressedScale(0.97);
        // selectCategory plays its own light impact, so the pressable's haptic is switched off.
        tile->setHaptic(false);
        tile->setOnTap([this, key] { selectCategory(key); });
        tile->setFocusPolicy(Qt::StrongFocus);
        tile->installEventFilter(focusRepaint);
        grid->addWidget(tile, i / 2, i % 2);
        m_tiles << tile;
    }
    auto *hostLayout = new QVBoxLayout(m_gridHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(m_grid);
    hostLayout->addStretch(1);
    // setWidget turns on the background filling of the widget it receives, which is why the flag
    // is cleared again afterwards.
    scroll->setWidget(m_gridHost);
    // The scroll area paints its widget by default; the page shows through.
    m_gridHost->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
    // The grid as a whole only fades: its tiles grow in by themselves.
    setBlockEntrance(scroll, KivoEntrance::fade(280));

    m_errorLabel = new AuthLabel(AppTextStyles::bodySmall().withSize(13), AuthTone::error);
    m_errorLabel->setObjectName(QStringLiteral("categoryError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    col->addSpacing(8);
    col->addWidget(m_errorLabel);
    col->addSpacing(8);
    m_button = new KivoButton(QString(), [this] { onNext(); });
    m_button->setObjectName(QStringLiteral("nextButton"));
    col->addWidget(m_button);

    m_shake.setStartValue(0.0);
    m_shake.setEndValue(1.0);
    m_shake.setDuration(500);
    m_shake.setEasingCurve(KivoCurves::easeInOut());
    connect(&m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // 0 → 10 → −10 → 8 → −8 → 0 in five equal segments.
        static const double points[] = {0, 10, -10, 8, -8, 0};
        // Progress 0.5 gives t = 2.5, segment 2 and f = 0.5, so the offset is −10 + 18 × 0.5 = −1.
        // At progress 1 the segment is capped at 4 with f = 1, which lands on the last point
        // instead of reading past the array.
        const double t = qBound(0.0, v.toDouble(), 1.0) * 5.0;
        const int seg = qMin(4, int(t));
        const double f = t - seg;
        m_shakeOffset = points[seg] + (points[seg + 1] - points[seg]) * f;
        m_grid->move(qRound(m_shakeOffset), m_grid->y());
    });
    connect(&m_shake, &QVariantAnimation::finished, this, [this] {
        m_shakeOffset = 0;
        m_grid->move(0, m_grid->y());
    });
    WidgetChange::watch(this, WidgetChange::theme, [this] {
        for (KivoPressable *t : m_tiles)
            static_cast<CategoryTile *>(t->child())->setLook(false, false);
        refresh();
    });
    finishSetup();
    // The first refresh gives the tiles their glyphs and hides the error line.
    refresh();
}

void StoreTypeScreen::innerEntrances()
{
    for (KivoPressable *t : std::as_const(m_tiles))
        playKivoEntrance(t, {.durationMs = 280, .fromScale = 0.9});
}

// Gives null for a key that is not in categoryKeys.
KivoPressable *StoreTypeScreen::tile(const QString &key) const
{
    const qsizetype i = categoryKeys().indexOf(key);
    return i < 0 ? nullptr : m_tiles.value(i);
}

void StoreTypeScreen::retranslate()
{
    const AuthSignupStrings s = strings();
    m_heading->setText(s.storeTypeHeading());
    m_sub->setText(s.storeTypeSub());
    for (int i = 0; i < m_tileLabels.size(); ++i) {
        m_tileLabels[i]->setText(s.categoryLabel(categoryKeys()[i]));
        m_tiles[i]->setAccessibleName(m_tileLabels[i]->text());
    }
    // The error text is set even while the label is hidden; refresh alone decides whether it
    // shows.
    m_errorLabel->setText(s.selectCategory());
    m_button->setLabel(s.next());
}

void StoreTypeScreen::refresh()
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        // The cast relies on the constructor having put a CategoryTile into each pressable.
        auto *face = static_cast<CategoryTile *>(m_tiles[i]->child());
        face->setLook(m_selected && *m_selected == categoryKeys()[i], m_showError);
    }
    QSizePolicy keep = m_errorLabel->sizePolicy();
    // The hidden error line keeps its space, so the grid and the button do not jump when it
    // appears.
    keep.setRetainSizeWhenHidden(true);
    m_errorLabel->setSizePolicy(keep);
    m_errorLabel->setVisible(m_showError);
}

// A new choice replaces the earlier one and clears the error. The key should come from
// categoryKeys, as refresh marks the tile whose key equals it.
void StoreTypeScreen::selectCategory(const QString &key)
{
    KivoHaptics::lightImpact();
    m_selected = key;
    m_showError = false;
    refresh();
}

void StoreTypeScreen::onNext()
{
    if (!m_selected) {
        KivoHaptics::heavyImpact();
        // start does nothing on a running animation, so stop comes first to let a repeated press
        // shake from the beginning.
        m_shake.stop();
        m_shake.start();
        m_showError = true;
        refresh();
        return;
    }
    open(StoreDetailRoute{m_setupToken, m_name, m_email, *m_selected, m_adding});
}
