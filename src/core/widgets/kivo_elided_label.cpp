/*
 * Keeps the full text in m_full and hands QLabel only what fits; refresh() cuts it again when the
 * text, size, font or style changes. Size hints are measured from m_full, so a label that is cut
 * still asks for its whole width.
 */
#include "core/widgets/kivo_elided_label.h"

#include <QEvent>
#include <QFontMetrics>

KivoElidedLabel::KivoElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void KivoElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    updateGeometry();
    refresh();
}

QSize KivoElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(m_full) + 2 * margin() + m.left() + m.right() + 1,
            fm.height() + 2 * margin() + m.top() + m.bottom()};
}

QSize KivoElidedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void KivoElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void KivoElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refresh();
}

void KivoElidedLabel::refresh()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = QFontMetrics(font()).elidedText(m_full, Qt::ElideRight, std::max(0, room));
    // QLabel::setText asks for a new layout, so an unchanged text is not set again on each resize.
    if (shown != text())
        QLabel::setText(shown);
}
