/*
 * Wraps one native editor, a line edit or a plain text edit, and paints the box, label, border and
 * error text around it. The constructor picks the editor from maxLines, so exactly one of m_line
 * and m_plain is set and later methods branch on that. Typing, focus changes and resizes lead to
 * layoutEditor(), which places the editor and decides whether the hint shows. A theme change or a
 * show runs restyle(), which renews font, palette and height before that same layout. sizeHint(),
 * layoutEditor() and paintEvent() share the box helpers, so a change of geometry belongs there.
 */
#include "core/widgets/kivo_text_field.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/widget_change.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {
constexpr double kLabelSize = 12;
// Used by both sizeHint() and paintEvent(), so the height reserved for the message matches where
// it is drawn.
constexpr double kErrorGap = 6;
constexpr double kErrorSize = 12;
} // namespace

KivoTextField::KivoTextField(const Options &options, QWidget *parent) : QWidget(parent), m_options(options)
{
    // A count of 0 would make keyboardType() answer multiline while isMultiline() says no, and
    // would leave the box without room for text.
    if (m_options.maxLines < 1)
        m_options.maxLines = 1;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (keyboardType()) {
    case KivoKeyboardType::number:
        hints |= Qt::ImhFormattedNumbersOnly;
        break;
    case KivoKeyboardType::phone:
        hints |= Qt::ImhDialableCharactersOnly;
        break;
    case KivoKeyboardType::email:
        hints |= Qt::ImhEmailCharactersOnly;
        break;
    case KivoKeyboardType::datetime:
        hints |= Qt::ImhDate;
        break;
    case KivoKeyboardType::multiline:
        hints |= Qt::ImhMultiLine;
        break;
    case KivoKeyboardType::text:
        break;
    }
    if (m_options.capitalization == KivoTextCapitalization::characters)
        hints |= Qt::ImhPreferUppercase;
    // Words and sentences add no hint of their own; only the two extremes do.
    if (m_options.capitalization == KivoTextCapitalization::none)
        hints |= Qt::ImhNoAutoUppercase;

    QWidget *ed = nullptr;
    if (isMultiline()) {
        m_plain = new QPlainTextEdit(this);
        m_plain->setFrameShape(QFrame::NoFrame);
        m_plain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves on to the next field instead of typing a tab character.
        m_plain->setTabChangesFocus(true);
        // Without this the document's own margin would shift the text away from the label, which
        // is drawn exactly at the padding.
        m_plain->document()->setDocumentMargin(0);
        connect(m_plain, &QPlainTextEdit::textChanged, this, &KivoTextField::handleEdit);
        ed = m_plain;
    } else {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        // The field paints its own box and resting label under the editor, so the editor stays
        // see-through; under a page with a style sheet the palette alone does not keep it so.
        AppStyle::mark(m_line, AppStyle::Look::transparent);
        m_line->setTextMargins(0, 0, 0, 0);
        if (m_options.obscure)
            m_line->setEchoMode(QLineEdit::Password);
        // textChanged also fires for setText(), so the label and hint follow text set from code.
        connect(m_line, &QLineEdit::textChanged, this, &KivoTextField::handleEdit);
        connect(m_line, &QLineEdit::returnPressed, this, &KivoTextField::submitted);
        ed = m_line;
    }
    ed->setInputMethodHints(hints);
    ed->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Focus lands on the editor, not on this widget, so the filter is how the field learns that
    // its border and label must change.
    ed->installEventFilter(this);
    setFocusProxy(ed);
    WidgetChange::watch(this, WidgetChange::theme, [this] { restyle(); });
    restyle();
}

KivoKeyboardType KivoTextField::keyboardType() const
{
    if (m_options.keyboardType)
        return *m_options.keyboardType;
    // maxLines is at least 1 here, so anything but 1 means several lines.
    return m_options.maxLines == 1 ? KivoKeyboardType::text : KivoKeyboardType::multiline;
}

QWidget *KivoTextField::editor() const
{
    return m_line ? static_cast<QWidget *>(m_line) : m_plain;
}

QString KivoTextField::text() const
{
    return m_line ? m_line->text() : m_plain->toPlainText();
}

void KivoTextField::setText(const QString &text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_plain->setPlainText(text);
}

void KivoTextField::setValidator(const QValidator *validator)
{
    // Only line edits take a validator; on a multi-line field the call does nothing.
    if (m_line)
        m_line->setValidator(validator);
}

void KivoTextField::setSuffixIcon(const QIcon &icon, std::function<void()> onPressed, const QString &tooltip)
{
    // The button is made once. Its click handler reads m_onSuffix when clicked, so a later call
    // can swap the action without connecting again, and an empty action is ignored.
    if (!m_suffix) {
        m_suffix = new QToolButton(this);
        m_suffix->setAutoRaise(true);
        m_suffix->setCursor(Qt::PointingHandCursor);
        // A click on the icon leaves the focus in the editor, so the border and label do not
        // flicker.
        m_suffix->setFocusPolicy(Qt::NoFocus);
        m_suffix->setIconSize(QSize(20, 20));
        m_suffix->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0;}"));
        connect(m_suffix, &QToolButton::clicked, this, [this] {
            if (m_onSuffix)
                m_onSuffix();
        });
    }
    m_suffix->setIcon(icon);
    m_suffix->setToolTip(tooltip);
    m_suffix->setAccessibleName(tooltip);
    m_onSuffix = std::move(onPressed);
    // Shown before the layout, because layoutEditor() reserves room only for a visible button. In
    // a field not yet shown it stays invisible until showEvent() lays out again.
    m_suffix->show();
    layoutEditor();
}

void KivoTextField::setErrorText(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    updateGeometry();
    // The height is fixed, so it must be set again, after m_error is stored, to make or remove the
    // room for the message.
    setFixedHeight(sizeHint().height());
    layoutEditor();
    update();
}

KivoTextStyle KivoTextField::effectiveStyle() const
{
    if (m_options.style)
        return *m_options.style;
    return AppTextStyles::bodyLarge(AppTheme::isDark(this) ? QColor(Qt::white)
                                                           : QColor::fromRgba(KivoColors::textLight));
}

double KivoTextField::padH() const
{
    // One theme value serves both directions; the fallbacks differ, 12 across and 16 down.
    const auto &in = AppTheme::of(this).input;
    return in.contentPadding ? *in.contentPadding : 12.0;
}

double KivoTextField::padV() const
{
    const auto &in = AppTheme::of(this).input;
    return in.contentPadding ? *in.contentPadding : 16.0;
}

double KivoTextField::boxTop() const
{
    // A label needs 8 pixels above the box for the part that rises over the border when it floats.
    return m_options.label.isEmpty() ? 0.0 : 8.0;
}

double KivoTextField::boxHeight() const
{
    // Rounded up per line before multiplying: a line height of 22.4 counts as 23, so three lines
    // with a padding of 16 give 32 + 69 = 101.
    const double line = std::ceil(effectiveStyle().lineHeight());
    return padV() * 2 + line * m_options.maxLines;
}

QSize KivoTextField::sizeHint() const
{
    // With a label, a padding of 16 and one line of 24 this is 8 + 56 = 64; an error adds 6 +
    // 16.8, giving 86.8, rounded up to 87.
    double h = boxTop() + boxHeight();
    if (!m_error.isEmpty())
        h += kErrorGap + kErrorSize * 1.4;
    return QSize(240, int(std::ceil(h)));
}

QSize KivoTextField::minimumSizeHint() const
{
    return QSize(80, sizeHint().height());
}

bool KivoTextField::editorHasFocus() const
{
    return editor()->hasFocus();
}

bool KivoTextField::isLabelFloating() const
{
    return !m_options.label.isEmpty() && (editorHasFocus() || !text().isEmpty());
}

QColor KivoTextField::borderColor() const
{
    const auto &t = AppTheme::of(this);
    // An error outranks focus, so a focused field with an error keeps the error colour.
    if (hasError())
        return t.input.resolvedErrorBorder(t.scheme.error).color;
    if (editorHasFocus())
        return t.input.focusedBorder.color;
    return t.input.enabledBorder.color;
}

double KivoTextField::borderWidth() const
{
    const auto &t = AppTheme::of(this);
    // Focus still shows on a field with an error: a border 1 wide grows to 1.5, and a wider one
    // stays as it is.
    if (hasError())
        return editorHasFocus() ? qMax(1.5, t.input.resolvedErrorBorder(t.scheme.error).width)
                                : t.input.resolvedErrorBorder(t.scheme.error).width;
    if (editorHasFocus())
        return t.input.focusedBorder.width;
    return t.input.enabledBorder.width;
}

void KivoTextField::restyle()
{
    const KivoTextStyle style = effectiveStyle();
    QWidget *ed = editor();
    ed->setFont(style.font());
    QPalette pal = ed->palette();
    const QColor textColor = style.resolvedColor(this);
    pal.setColor(QPalette::Text, textColor);
    // The box fill and the resting label are painted by the parent beneath the editor, so an
    // opaque base would hide them.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, AppTheme::of(this).input.hintStyle.resolvedColor(this));
    pal.setColor(QPalette::Highlight, KivoColors::withOpacity(KivoColors::accent, 0.35));
    pal.setColor(QPalette::HighlightedText, textColor);
    ed->setPalette(pal);
    ed->setAutoFillBackground(false);
    // The viewport is a widget of its own and would otherwise fill its background.
    if (m_plain)
        m_plain->viewport()->setAutoFillBackground(false);
    // Font and padding come from the style and theme, so the height may have changed with them.
    setFixedHeight(sizeHint().height());
    layoutEditor();
    update();
}

void KivoTextField::layoutEditor()
{
    const double top = boxTop() + padV();
    const double line = std::ceil(effectiveStyle().lineHeight());
    double right = width() - padH();
    if (m_suffix && m_suffix->isVisible()) {
        const int s = 40;
        m_suffix->setGeometry(int(width() - 8 - s), int(boxTop() + (boxHeight() - s) / 2), s, s);
        // The button replaces the right padding: in a field 300 wide it starts at 252, and the
        // text ends 4 before it, at 248.
        right = width() - 8 - s - 4;
    }
    // A line edit keeps a 2-pixel inner margin; pull it back so text and label line up.
    const int inset = m_line ? 2 : 0;
    // This QRect form takes the last pixel inside, hence the - 1: a top of 24 and one line of 24
    // end at 47.
    editor()->setGeometry(
        QRect(QPoint(int(padH()) - inset, int(top)), QPoint(int(right) - 1, int(top + line * m_options.maxLines) - 1)));
    // The hint shows only while the label is floating (or there is no label).
    if (m_line)
        m_line->setPlaceholderText(m_options.label.isEmpty() || isLabelFloating() ? m_options.hint : QString());
    else
        m_plain->setPlaceholderText(m_options.label.isEmpty() || isLabelFloating() ? m_options.hint : QString());
}

void KivoTextField::setLabel(const QString &label)
{
    if (label == m_options.label)
        return;
    const bool hadLabel = !m_options.label.isEmpty();
    m_options.label = label;
    if (hadLabel != !label.isEmpty())
        updateGeometry();
    layoutEditor();
    update();
}

void KivoTextField::setHint(const QString &hint)
{
    if (hint == m_options.hint)
        return;
    m_options.hint = hint;
    // The placeholder is set in layoutEditor(), which knows whether the label leaves room for it.
    layoutEditor();
}

void KivoTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutEditor();
}

void KivoTextField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    restyle();
    if (m_options.autofocus && !m_autofocusDone) {
        // Only the first show takes the focus; showing the field again leaves it where it is.
        m_autofocusDone = true;
        // Waits for the event loop so the show finishes first. The editor is the timer's context,
        // so nothing runs if it is destroyed meanwhile.
        QTimer::singleShot(0, editor(), [ed = editor()] { ed->setFocus(Qt::OtherFocusReason); });
    }
}

void KivoTextField::mousePressEvent(QMouseEvent *event)
{
    // Presses on the padding, label or message reach this widget rather than the editor, and still
    // start editing.
    editor()->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool KivoTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        layoutEditor();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void KivoTextField::handleEdit()
{
    // Read once, so the signal and the callback get the same text even if a slot changes the field
    // in between. The layout comes first so that listeners find it up to date.
    const QString t = text();
    layoutEditor();
    update();
    emit textChanged(t);
    if (m_onChanged)
        m_onChanged(t);
}

void KivoTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &theme = AppTheme::of(this);
    const double bw = borderWidth();
    // The pen is centred on its path, so the box is inset by half the width: a border of 1.5
    // starts at 0.75 and stays inside the widget.
    const QRectF box(bw / 2, boxTop() + bw / 2, width() - bw, boxHeight() - bw);
    const double r = theme.input.radius;

    p.setPen(Qt::NoPen);
    p.setBrush(theme.input.fill);
    p.drawRoundedRect(box, r, r);

    // Floating label: sits on the top border in a gap cut out of it.
    const bool floating = isLabelFloating();
    KivoTextStyle labelStyle = theme.input.labelStyle ? *theme.input.labelStyle
                                                      : AppTextStyles::bodyMedium(QColor::fromRgba(KivoColors::muted));
    QColor labelColor = labelStyle.resolvedColor(this);
    if (hasError())
        labelColor = theme.input.resolvedErrorBorder(theme.scheme.error).color;
    else if (editorHasFocus())
        labelColor = theme.input.focusedBorder.color;

    QRectF gap;
    if (!m_options.label.isEmpty() && floating) {
        QFont f = labelStyle.withSize(kLabelSize).font();
        const double w = QFontMetricsF(f).horizontalAdvance(m_options.label);
        // Leaves 4 pixels on either side of the text: a label 40 wide at a padding of 12 opens the
        // border from 8 to 56.
        gap = QRectF(padH() - 4, box.top() - 2, w + 8, 4 + bw);
    }
    p.save();
    // The border is drawn everywhere but in the gap. The save and restore around it matter, since
    // the label is drawn in that gap next and would be clipped away.
    if (!gap.isNull()) {
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        QPainterPath hole;
        hole.addRect(gap);
        p.setClipPath(clip.subtracted(hole));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(borderColor(), bw));
    p.drawRoundedRect(box, r, r);
    p.restore();

    if (!m_options.label.isEmpty()) {
        if (floating) {
            QFont f = labelStyle.withSize(kLabelSize).font();
            p.setFont(f);
            p.setPen(labelColor);
            const QFontMetricsF fm(f);
            // The baseline goes half an ascent below the border, less 1, so the letters straddle
            // the line: an ascent of 12 puts it 5 below.
            p.drawText(QPointF(padH(), box.top() + fm.ascent() / 2 - 1), m_options.label);
        } else {
            const QFont f = labelStyle.font();
            p.setFont(f);
            p.setPen(labelColor);
            // The same top and line height as the editor's first line, so in a multi-line field
            // the label rests there and not in the middle.
            const double line = std::ceil(effectiveStyle().lineHeight());
            p.drawText(QRectF(padH(), boxTop() + padV(), width() - 2 * padH(), line), Qt::AlignVCenter | Qt::AlignLeft,
                       m_options.label);
        }
    }

    if (hasError()) {
        const KivoTextStyle es = AppTextStyles::bodySmall(theme.input.resolvedErrorBorder(theme.scheme.error).color);
        p.setFont(es.font());
        p.setPen(*es.color);
        p.drawText(QRectF(padH(), boxTop() + boxHeight() + kErrorGap, width() - 2 * padH(), kErrorSize * 1.4),
                   Qt::AlignLeft | Qt::AlignVCenter, m_error);
    }
}
