/*
 * Shows the intake of one category as a header with a progress ring above a column of collapsible
 * cards, and keeps it in step with the controller. The section creates the field inputs, hands
 * them to their cards and also keeps its own list of them. Each state change of the controller
 * runs the section's refresh, which recounts the required fields, updates the header and ring,
 * then refreshes the inputs and lastly the cards. A card does not refresh itself when constructed,
 * so its counter, border and chevron are first set by the section's refresh. Animations start from
 * what is on screen, and are replaced by a direct jump when motion is disabled.
 */
#include "features/categories/presentation/widgets/category_intake_section.h"

#include "core/motion/kivo_entrance.h"
#include "core/motion/kivo_motion.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_tint.h"
#include "features/categories/presentation/category_intake_controller.h"
#include "features/categories/presentation/category_texts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

// ---- ring -------------------------------------------------------------------------------------

IntakeProgressRing::IntakeProgressRing(QColor colour, QString icon, QWidget *parent)
    : QWidget(parent), m_colour(colour), m_icon(std::move(icon))
{
    setObjectName(QStringLiteral("intakeRing"));
    setFixedSize(44, 44);
    m_arc.setEasingCurve(KivoCurves::easeOutCubic());
    // The animations only move the shown values and ask for a repaint; paintEvent reads nothing
    // but those values and the done flag.
    connect(&m_arc, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toDouble();
        update();
    });
    connect(&m_checkFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_check = v.toDouble();
        update();
    });
}

// The arc and the check fade are separate animations, each restarted only when its own target
// changes. Calling this again with the same values therefore leaves a running animation alone,
// which matters because the section calls it on every controller change.
void IntakeProgressRing::setProgress(double value, bool done)
{
    value = std::clamp(value, 0.0, 1.0);
    const KivoMotion motion = KivoMotion::of(this);
    if (value != m_target) {
        m_target = value;
        m_arc.stop();
        if (motion.enabled()) {
            // Starts from the value now drawn rather than from the old target. If the ring was
            // moving to 0.5 and had reached 0.3 when 0.75 arrives, it goes on from 0.3 without a
            // jump.
            m_arc.setStartValue(m_shown);
            m_arc.setEndValue(value);
            m_arc.setDuration(motion.d(420));
            m_arc.start();
        } else {
            m_shown = value;
        }
    }
    if (done != m_done) {
        m_done = done;
        m_checkFade.stop();
        if (motion.enabled()) {
            m_checkFade.setStartValue(m_check);
            m_checkFade.setEndValue(done ? 1.0 : 0.0);
            m_checkFade.setDuration(motion.d(280));
            m_checkFade.start();
        } else {
            m_check = done ? 1 : 0;
        }
    }
    update();
}

void IntakeProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 px pen reaches 2 px outside the ellipse it follows, so an inset of 3 keeps the stroke
    // inside the widget with 1 px to spare.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(KivoColors::withOpacity(m_colour.rgba(), 0.18), 4));
    p.drawEllipse(box);
    p.setPen(QPen(m_done ? QColor::fromRgba(KivoColors::success) : m_colour, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, from three o'clock and anticlockwise.
    // Starting at 90 * 16 puts the beginning at the top, and the negative span makes it run
    // clockwise: a share of 0.25 gives -1440, a quarter turn.
    p.drawArc(box, 90 * 16, -int(std::lround(m_shown * 360 * 16)));
    const QRectF centre(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
    // The template icon fades out by exactly as much as the check fades in, so the two cross over
    // in the same place.
    p.setOpacity(1 - m_check);
    KivoIcons::drawMaterial(p, centre, m_icon, m_colour);
    if (m_check > 0) {
        p.setOpacity(m_check);
        // The check grows from 60 % to full size as it appears, around a fixed centre. Halfway
        // through the fade the scale is 0.8, which makes it 16 px wide.
        const double s = 0.6 + 0.4 * m_check;
        const QRectF grown(centre.center().x() - 10 * s, centre.center().y() - 10 * s, 20 * s, 20 * s);
        KivoIcons::drawMaterial(p, grown, QStringLiteral("check"), QColor::fromRgba(KivoColors::success));
    }
}

// ---- group card -------------------------------------------------------------------------------

IntakeGroupCard::IntakeGroupCard(CategoryFieldGroup group, const QString &title, QColor colour,
                                 QList<CategoryFieldInput *> inputs, CategoryIntakeController *controller,
                                 QWidget *parent)
    : QFrame(parent), m_group(group), m_colour(colour), m_controller(controller), m_inputs(std::move(inputs))
{
    // The names are matched by position to CategoryFieldGroups::all(), so both lists must keep the
    // same order and length, and the group passed in must be one of that list. The result becomes
    // the object name of the card.
    static const char *enumNames[] = {"identity", "details", "physical", "functional", "provenance", "media"};
    setObjectName(QStringLiteral("intake-group-CategoryFieldGroup.") +
                  QString::fromLatin1(enumNames[CategoryFieldGroups::all().indexOf(group)]));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(10);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("groupHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    // The header is a plain widget without a click signal, so its mouse events are caught in this
    // card's eventFilter.
    m_header->installEventFilter(this);
    auto *head = new QHBoxLayout(m_header);
    head->setContentsMargins(0, 0, 0, 0);
    auto *bar = new KivoTint(m_header);
    bar->setFixedSize(4, 16);
    bar->setFill(colour);
    bar->setRadius(2);
    auto *name = new QLabel(title, m_header);
    name->setObjectName(QStringLiteral("groupTitle"));
    AppStyle::mark(name, AppStyle::Look::strongLabel);
    m_counter = new KivoTint(m_header);
    m_counter->setObjectName(QStringLiteral("groupCounter"));
    m_counter->setRadius(9);
    m_counter->setPadding(8, 1);
    QFont counterFont = m_counter->font();
    counterFont.setPixelSize(12);
    counterFont.setWeight(QFont::Bold);
    m_counter->setFont(counterFont);
    m_chevron = new QLabel(m_header);
    AppStyle::mark(m_chevron, AppStyle::Look::transparent);
    head->addWidget(bar);
    head->addWidget(name);
    head->addStretch();
    head->addWidget(m_counter);
    head->addWidget(m_chevron);
    column->addWidget(m_header);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("groupBody"));
    auto *fields = new QVBoxLayout(m_body);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(14);
    for (CategoryFieldInput *input : m_inputs) {
        // The section creates the inputs as its own children; here they move to the body, which
        // owns them from now on. The section's pointers to them stay valid.
        input->setParent(m_body);
        fields->addWidget(input);
    }
    column->addWidget(m_body);
    m_height.setEasingCurve(KivoCurves::easeInOut());
    // The slide works by limiting the body's maximum height, step by step, while the layout around
    // it follows.
    connect(&m_height, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_body->setMaximumHeight(v.toInt()); });
    // A closing body can be hidden only once the slide has ended. The height limit is then lifted
    // in both cases, so that an open body can still grow when a field inside it needs more room.
    connect(&m_height, &QVariantAnimation::finished, this, [this] {
        m_body->setVisible(m_shownOpen);
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
    });
}

QString IntakeGroupCard::counterText() const
{
    // isHidden tells whether the counter itself was hidden, not whether it is on screen, so the
    // text can be read before the window is shown or while an ancestor is hidden.
    return m_counter->isHidden() ? QString() : m_counter->text();
}

void IntakeGroupCard::toggle()
{
    // The new choice is the opposite of what is shown, not of the last choice. On a card held open
    // by an error, a tap stores "closed"; the card stays open for now and closes at the first
    // refresh after the error has gone.
    m_remembered = !m_shownOpen;
    refresh();
}

bool IntakeGroupCard::eventFilter(QObject *watched, QEvent *event)
{
    // The press is consumed so that it goes no further than the header; the toggle itself waits
    // for the release of the left button.
    if (watched == m_header && event->type() == QEvent::MouseButtonPress)
        return true;
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        toggle();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Works out the error state, the counter and the open state afresh from the controller, so it can
// be called at any time and as often as needed. Only a change of the open state starts a slide.
void IntakeGroupCard::refresh()
{
    int required = 0;
    int filled = 0;
    m_erred = false;
    for (CategoryFieldInput *input : m_inputs) {
        const CategoryField &f = input->field();
        if (m_controller->showsError(f))
            m_erred = true;
        // Optional fields can turn the card red but do not count in the counter. With three
        // required fields of which one is missing, it reads "2/3" in the card's colour, and turns
        // to the success colour at "3/3".
        if (f.isRequired) {
            ++required;
            filled += m_controller->isMissing(f) ? 0 : 1;
        }
    }
    if (required == 0) {
        m_counter->hide();
    } else {
        const QColor c = filled == required ? QColor::fromRgba(KivoColors::success) : m_colour;
        m_counter->setText(QStringLiteral("%1/%2").arg(filled).arg(required));
        m_counter->setTextColour(c);
        m_counter->setFill(c, 0.12);
        m_counter->show();
    }
    const bool dark = AppTheme::isDark(this);
    m_border = m_erred ? KivoColors::withOpacity(QColor::fromRgba(KivoColors::failure).rgba(), 0.4)
                       : QColor::fromRgba(dark ? KivoColors::borderDark : KivoColors::borderLight);
    AppStyle::mark(this, AppStyle::Look::tile);
    // A group with a field left out is edged in red over the tile's own look.
    AppStyle::setErred(this, m_erred);
    // An error overrides the user's choice without erasing it, so the card returns to that choice
    // when the error clears.
    const bool open = m_remembered || m_erred;
    m_chevron->setPixmap(
        KivoIcons::material(open ? QStringLiteral("keyboard_arrow_down") : QStringLiteral("chevron_right"),
                            QColor::fromRgba(KivoColors::secondaryText), 20)
            .pixmap(20, 20));
    // The border, counter and chevron are already up to date here; what follows concerns only the
    // body.
    if (open == m_shownOpen)
        return;
    m_shownOpen = open;
    const KivoMotion motion = KivoMotion::of(this);
    // Stopping a slide partway does not emit finished, so an interrupted closing cannot hide a
    // body that is meant to open again.
    m_height.stop();
    // Without motion, or while the card is not on screen, the end state is set at once. The height
    // limit must be lifted here too, since a stopped slide may have left it small.
    if (!motion.enabled() || !isVisible()) {
        m_body->setVisible(open);
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    const int full = m_body->sizeHint().height();
    // The body has to be visible during a closing slide as well; the finished handler hides it at
    // the end.
    m_body->setVisible(true);
    // Opening runs from 0 to the height the body's layout asks for, while closing runs from the
    // height it has now down to 0.
    m_height.setStartValue(open ? 0 : m_body->height());
    m_height.setEndValue(open ? full : 0);
    m_height.setDuration(motion.d(220));
    m_height.start();
}

// ---- section ----------------------------------------------------------------------------------

CategoryIntakeSection::CategoryIntakeSection(CategoryIntakeController *controller, std::function<void()> changeCategory,
                                             CategoryPhotoServices photos, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("intakeSection"));
    // The language is read once, from the parent when there is one, and passed on to the inputs. A
    // later change of language needs a new section.
    m_french = CategoryTexts::frenchAt(parent ? static_cast<QObject *>(parent) : this);
    const CategoryTexts s(m_french);
    const CategoryTemplate &t = controller->categoryTemplate();
    const QColor colour = t.color();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_ring = new IntakeProgressRing(colour, categoryMaterialIcon(t.iconKey), this);
    header->addWidget(m_ring);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(s.detailsTitle(CategoryTexts::pick(m_french, t.nameEn, t.nameFr)), this);
    m_title->setObjectName(QStringLiteral("intakeTitle"));
    AppStyle::mark(m_title, AppStyle::Look::cardTitle);
    m_status = new KivoTint(this);
    m_status->setObjectName(QStringLiteral("intakeProgress"));
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(12);
    statusFont.setWeight(QFont::DemiBold);
    m_status->setFont(statusFont);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    header->addLayout(texts, 1);
    m_change = new QPushButton(s.t("Change", "Changer"), this);
    m_change->setObjectName(QStringLiteral("changeCategory"));
    m_change->setFlat(true);
    m_change->setCursor(Qt::PointingHandCursor);
    AppStyle::mark(m_change, AppStyle::Look::textButton);
    // The callback is copied into the handler and may be empty, in which case the button does
    // nothing; calling an empty std::function would throw.
    connect(m_change, &QPushButton::clicked, this, [changeCategory] {
        if (changeCategory)
            changeCategory();
    });
    header->addWidget(m_change);
    column->addLayout(header);

    int delay = 0;
    for (const CategoryFieldGroup group : t.activeGroups()) {
        QList<CategoryFieldInput *> inputs;
        for (const CategoryField &f : t.fieldsIn(group)) {
            // Each input goes into two lists: the card's, for its counter and errors, and the
            // section's, for refreshing and lookup by key.
            auto *input = new CategoryFieldInput(f, controller, m_french, photos, this);
            inputs << input;
            m_inputs << input;
        }
        auto *card = new IntakeGroupCard(group, s.groupTitle(group), colour, inputs, controller, this);
        column->addWidget(card);
        m_cards << card;
        KivoEntrance entrance = KivoEntrance::fadeRise(0.05, 280);
        // The cards come in one after another, 40 ms apart: the first at 0, the second at 40, the
        // third at 80.
        entrance.delayMs = delay;
        delay += 40;
        playKivoEntrance(card, entrance);
    }
    connect(controller, &CategoryIntakeController::stateChanged, this, &CategoryIntakeSection::refresh);
    // The signal only reports later changes, so the first state has to be shown by hand, once all
    // inputs and cards exist.
    refresh();
}

// Gives the first input whose field has this key, or null when the template has no such field, so
// callers must check the result.
CategoryFieldInput *CategoryIntakeSection::inputFor(const QString &key) const
{
    for (CategoryFieldInput *input : m_inputs)
        if (input->field().key == key)
            return input;
    return nullptr;
}

// Null when the template has no card for that group, since cards are made only for its active
// groups.
IntakeGroupCard *CategoryIntakeSection::cardFor(CategoryFieldGroup group) const
{
    for (IntakeGroupCard *card : m_cards)
        if (card->group() == group)
            return card;
    return nullptr;
}

QString CategoryIntakeSection::titleText() const
{
    return m_title->text();
}

QString CategoryIntakeSection::progressText() const
{
    return m_status->text();
}

bool CategoryIntakeSection::isDone() const
{
    return m_ring->isDone();
}

void CategoryIntakeSection::refresh()
{
    const CategoryTemplate &t = m_controller->categoryTemplate();
    int required = 0;
    int filled = 0;
    for (const CategoryField &f : t.fields) {
        if (!f.isRequired)
            continue;
        ++required;
        filled += m_controller->isMissing(f) ? 0 : 1;
    }
    // A template without required fields counts as done from the start, so its ring shows the
    // check at once.
    const bool done = required == 0 || filled == required;
    const CategoryTexts s(m_french);
    const QString status = done ? s.t("All required fields done", "Tous les champs obligatoires sont remplis")
                                : (m_french ? QStringLiteral("%1 sur %2 obligatoires").arg(filled).arg(required)
                                            : QStringLiteral("%1 of %2 required").arg(filled).arg(required));
    // The controller may report many changes that leave the count as it was. Comparing the text
    // first keeps the fade from playing on each of them. The colour can wait for a new text too,
    // because it changes only together with the wording.
    if (status != m_status->text()) {
        m_status->setText(status);
        m_status->setTextColour(done ? QColor::fromRgba(KivoColors::success) : t.color());
        const KivoMotion motion = KivoMotion::of(this);
        if (motion.enabled())
            playKivoEntrance(m_status, KivoEntrance::fade(240));
    }
    // The arc's length comes from the controller's own completion figure, while the check depends
    // on the count made here.
    m_ring->setProgress(m_controller->completion(), done);
    // Inputs come before cards because a card that slides open takes its end height from its
    // body's size hint, which should already reflect what the inputs now show.
    for (CategoryFieldInput *input : m_inputs)
        input->refresh();
    for (IntakeGroupCard *card : m_cards)
        card->refresh();
}
