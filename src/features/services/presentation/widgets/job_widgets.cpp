/*
 * Supplies the colour and chip of a job's status and the sheets that ask for an amount, a new
 * job's details or one choice from a list. The sheets fill the body() of KivoSheetContent and end
 * through its accept() or reject(). The amount prompt turns that end into one answered() signal.
 * The choice sheet stores the picked index before accepting, while the new-job sheet leaves the
 * typed texts in its fields.
 */
#include "features/services/presentation/widgets/job_widgets.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"
#include "core/widgets/kivo_button.h"
#include "core/widgets/kivo_icons.h"
#include "core/widgets/kivo_page.h"
#include "core/widgets/kivo_pressable.h"
#include "core/widgets/kivo_text_field.h"
#include "core/widgets/kivo_tint.h"
#include "features/services/presentation/jobs_strings.h"
#include "features/services/presentation/services_widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The open status has no test of its own: it falls through to the accent colour, and so does any
// status not named here.
QColor jobStatusColor(const QString &status)
{
    if (status == QLatin1String(JobModel::kInProgress))
        return QColor::fromRgba(KivoColors::information);
    if (status == QLatin1String(JobModel::kReady))
        return QColor::fromRgba(KivoColors::success);
    if (status == QLatin1String(JobModel::kCompleted))
        return QColor::fromRgba(KivoColors::muted);
    if (status == QLatin1String(JobModel::kCancelled))
        return QColor::fromRgba(KivoColors::failure);
    return QColor::fromRgba(KivoColors::accent);
}

// ---- the status chip ------------------------------------------------------------------------

JobStatusChip::JobStatusChip(const QString &label, const QColor &color, QWidget *parent)
    : QWidget(parent), m_label(label), m_color(color)
{
    setObjectName(QStringLiteral("jobStatusChip"));
    setFont(AppTextStyles::caption().withWeight(600).font());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize JobStatusChip::sizeHint() const
{
    const QFontMetrics m(font());
    // Text 60 wide and 14 high gives a chip of 80 by 22. As the text is drawn centred, that leaves
    // 10 at each side and 4 above and below. The fixed size policy makes a layout keep to this
    // size.
    return {m.horizontalAdvance(m_label) + 20, m.height() + 8};
}

void JobStatusChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    fill.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Half a pixel is taken off each side so that the smoothed edge stays inside the widget. A
    // chip 22 high gives a box of 21 and a radius of 10.5, which makes the ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

// ---- the amount prompt ----------------------------------------------------------------------

JobAmountPrompt::JobAmountPrompt(QWidget *openedFrom, const Options &options)
    : KivoSheetContent(openedFrom), m_maximum(options.maximum)
{
    setObjectName(QStringLiteral("jobAmountPrompt"));
    m_title = new QLabel(options.title, this);
    m_title->setObjectName(QStringLiteral("amountTitle"));
    m_title->setWordWrap(true);
    m_title->setFont(AppTextStyles::heading4().font());
    body()->addWidget(m_title);

    auto *fieldRow = new KivoTint(this);
    fieldRow->setObjectName(QStringLiteral("amountFieldRow"));
    fieldRow->setOutline(QColor::fromRgba(KivoColors::accent), 1, 2);
    fieldRow->setRadius(12);
    // The field runs from edge to edge, over the outline's top and bottom.
    fieldRow->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout(fieldRow);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    auto *prefix = new QLabel(options.currencySymbol + QLatin1Char(' '), fieldRow);
    prefix->setObjectName(QStringLiteral("amountPrefix"));
    prefix->setFont(AppTextStyles::bodyLarge().font());
    AppStyle::mark(prefix, AppStyle::Look::caption);
    row->addWidget(prefix);
    m_field = new QLineEdit(fieldRow);
    m_field->setObjectName(QStringLiteral("amountField"));
    m_field->setFont(AppTextStyles::bodyLarge().font());
    m_field->setFrame(false);
    AppStyle::mark(m_field, AppStyle::Look::transparent);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A prefill below 1 leaves the field empty, so the user needn't delete a 0 before typing.
    if (options.prefill && *options.prefill >= 1)
        m_field->setText(QString::number(*options.prefill));
    row->addWidget(m_field, 1);
    fieldRow->setMinimumHeight(48);
    body()->addWidget(fieldRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = makeButton(options.cancel, false, QStringLiteral("amountCancel"));
    // The main action: Return in the field presses it.
    m_ok = makeButton(options.ok, true, QStringLiteral("amountOk"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_ok, 1);
    body()->addLayout(buttons);

    // Run once now for the first colours and handed to the watcher for theme changes, since the
    // fill is a fixed colour that doesn't follow the theme by itself.
    const auto restyle = [this, fieldRow] {
        const bool dark = AppTheme::isDark(this);
        fieldRow->setFill(QColor::fromRgba(dark ? KivoColors::fillDark : KivoColors::pageLight));
    };
    restyle();
    WidgetChange::watch(this, WidgetChange::theme, restyle);

    connect(m_cancel, &QPushButton::clicked, this, &KivoSheetContent::reject);
    connect(m_ok, &QPushButton::clicked, this, &KivoSheetContent::accept);
    // Both ways of ending arrive here. m_answered lets only the first one through, so a listener
    // hears one answer per prompt. Cancelling gives no value, whereas accepting an empty field
    // gives 0; callers must keep the two apart.
    connect(this, &KivoSheetContent::finished, this, [this](bool accepted) {
        if (m_answered)
            return;
        m_answered = true;
        if (accepted)
            emit answered(readAmount(m_field->text(), m_maximum));
        else
            emit answered(std::nullopt);
    });
    setInitialFocus(m_field);
}

// Creates the prompt, connects `done` and opens it. Returns at once; the answer comes later
// through `done`, which may be empty.
JobAmountPrompt *JobAmountPrompt::ask(QWidget *parent, const Options &options,
                                      std::function<void(std::optional<qint64>)> done)
{
    auto *prompt = new JobAmountPrompt(parent, options);
    // Connected before open(), so no answer can be missed. With the prompt as context, the
    // callback is dropped when the prompt is destroyed.
    connect(prompt, &JobAmountPrompt::answered, prompt, [done = std::move(done)](std::optional<qint64> amount) {
        if (done)
            done(amount);
    });
    // A prompt that couldn't be opened is deleted here, and the caller gets null instead of a
    // pointer to it.
    if (!prompt->open(parent)) {
        delete prompt;
        return nullptr;
    }
    return prompt;
}

// Turns typed text into an amount from 0 up to `maximum`, never failing. With a maximum of 200, "
// 250 " gives 200 and "50" gives 50; "abc" gives 0.
qint64 JobAmountPrompt::readAmount(const QString &text, std::optional<qint64> maximum)
{
    bool ok = false;
    // Whole numbers only: "12.5", an empty text and a number too large for qint64 all leave `ok`
    // false and become 0.
    qint64 amount = text.trimmed().toLongLong(&ok);
    // Letters, and a negative amount, read as nothing typed.
    if (!ok || amount < 0)
        amount = 0;
    // Too large an amount is lowered without a message. A negative maximum counts as 0: with -5,
    // any entry gives 0.
    if (maximum && amount > *maximum)
        return std::max(*maximum, qint64(0));
    return amount;
}

// ---- the new-job sheet ----------------------------------------------------------------------

NewJobSheet::NewJobSheet(QWidget *openedFrom) : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("newJobSheet"));
    const JobsStrings s = JobsStrings::of(openedFrom);
    QLabel *title = kivoLabel(AppTextStyles::heading3(), textColor(), QStringLiteral("newJobTitle"), this);
    title->setText(s.newJob());
    body()->addWidget(title);
    // Creates a field and appends it to the body, so the order of the calls below is the order on
    // screen.
    const auto field = [this](const QString &hint, KivoKeyboardType keyboard, const QString &name) {
        KivoTextField::Options options;
        options.hint = hint;
        options.keyboardType = keyboard;
        auto *f = new KivoTextField(options, this);
        f->setObjectName(name);
        body()->addWidget(f);
        return f;
    };
    m_label = field(s.labelHint(), KivoKeyboardType::text, QStringLiteral("jobLabelField"));
    m_name = field(s.customerNameHint(), KivoKeyboardType::text, QStringLiteral("jobCustomerNameField"));
    m_phone = field(s.customerPhoneHint(), KivoKeyboardType::phone, QStringLiteral("jobCustomerPhoneField"));
    body()->addSpacing(4);
    // Accepts without checking the fields, so a job with nothing filled in can be created.
    m_create = new KivoButton(
        s.createJob(), [this] { accept(); }, this);
    m_create->setObjectName(QStringLiteral("createJob"));
    m_create->setColor(QColor::fromRgba(KivoColors::accent));
    body()->addWidget(m_create);
    setInitialFocus(m_label->editor());
}

// Makes a blank field count as not given: "  " gives no value, and " Screen " gives "Screen".
std::optional<QString> NewJobSheet::trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// ---- a list of choices ----------------------------------------------------------------------

JobChoiceSheet::JobChoiceSheet(QWidget *openedFrom, const QString &title, const QList<Entry> &entries,
                               double heightShare)
    : KivoSheetContent(openedFrom)
{
    setObjectName(QStringLiteral("jobChoiceSheet"));
    m_title = kivoLabel(AppTextStyles::heading3(), textColor(), QStringLiteral("choiceTitle"), this);
    m_title->setText(title);
    body()->addWidget(m_title);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("choiceList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes the width of the view, which matters because sideways scrolling is switched
    // off above.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    const QColor accent = QColor::fromRgba(KivoColors::accent);
    // The position in `entries` is the answer the sheet records, so the caller must keep its own
    // list in the same order.
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        auto *face = new QWidget;
        auto *line = new QHBoxLayout(face);
        line->setContentsMargins(8, 10, 8, 10);
        line->setSpacing(14);
        if (!entry.icon.isEmpty())
            line->addWidget(new ServicesGlyph(entry.icon, 24, accent), 0, Qt::AlignVCenter);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        QLabel *name = kivoLabel(AppTextStyles::label(), textColor(), QStringLiteral("choiceName"));
        name->setText(entry.name);
        text->addWidget(name);
        if (!entry.line.isEmpty()) {
            QLabel *under = kivoLabel(AppTextStyles::caption(), mutedColor(), QStringLiteral("choiceLine"));
            under->setText(entry.line);
            text->addWidget(under);
        }
        line->addLayout(text, 1);
        if (entry.checked) {
            auto *check = new ServicesGlyph(QStringLiteral("check"), 22, accent);
            check->setObjectName(QStringLiteral("choiceCheck"));
            line->addWidget(check, 0, Qt::AlignVCenter);
        }
        auto *pressable = new KivoPressable(face, list);
        pressable->setObjectName(QStringLiteral("choice_%1").arg(i));
        pressable->setCursor(Qt::PointingHandCursor);
        // `i` is captured by value, as the loop is over when a tap comes. The check keeps a second
        // tap, made while the sheet is closing, from changing the choice. m_chosen is set before
        // accept() so that whoever hears of the end can already read it.
        pressable->setOnTap([this, i] {
            if (isFinished())
                return;
            m_chosen = i;
            accept();
        });
        m_entries.append(pressable);
        rows->addWidget(pressable);
    }
    // With few entries the stretch takes the spare height, so the rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    body()->addWidget(scroll, 1);

    // At most the given share of the window's height; as tall as the entries need below that.
    const QWidget *window = openedFrom ? openedFrom->window() : nullptr;
    // Without a widget to measure from, a height of 480 is used.
    const int most = window ? int(window->height() * heightShare) : 480;
    // In a window 800 high with a share of 0.5, `most` is 400, so the list asks for its full
    // height up to 280 and scrolls beyond that. The floors of 80 and 160 keep the sheet usable in
    // a very low window.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), std::max(most - 120, 80)));
    setMaximumHeight(std::max(most, 160));
}
