#include "core/widgets/adaptive_layout.h"

#include <QEvent>

bool isWideWidth(int windowWidth)
{
    return windowWidth >= kWideBreakpoint;
}

bool isWideContext(const QWidget *context)
{
    if (!context)
        return false;
    return isWideWidth(context->window()->width());
}

KivoContentPadding centeredContentPadding(int windowWidth, double bottom, double maxWidth, double phone, double top)
{
    KivoContentPadding p{phone, top, phone, bottom};
    if (isWideWidth(windowWidth) && windowWidth > maxWidth) {
        const double side = (windowWidth - maxWidth) / 2.0;
        p.left = p.right = side;
    }
    return p;
}

KivoContentPadding centeredContentPadding(const QWidget *context, double bottom, double maxWidth, double phone,
                                          double top)
{
    return centeredContentPadding(context ? context->window()->width() : 0, bottom, maxWidth, phone, top);
}

AdaptiveWidth::AdaptiveWidth(QWidget *child, int maxWidth, QWidget *parent) : QWidget(parent), _maxWidth(maxWidth)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setChild(child);
}

void AdaptiveWidth::setChild(QWidget *child)
{
    if (_child && _child != child)
        _child->deleteLater();
    _child = child;
    if (_child) {
        _child->setParent(this);
        _child->show();
    }
    relayout();
}

void AdaptiveWidth::setMaxWidth(int w)
{
    _maxWidth = w;
    relayout();
}

QSize AdaptiveWidth::sizeHint() const
{
    return _child ? _child->sizeHint() : QSize();
}
QSize AdaptiveWidth::minimumSizeHint() const
{
    return _child ? _child->minimumSizeHint() : QSize();
}

void AdaptiveWidth::relayout()
{
    if (!_child)
        return;
    if (isWideContext(this)) {
        const int w = qMin(width(), _maxWidth);
        _child->setGeometry((width() - w) / 2, 0, w, height());
    } else {
        _child->setGeometry(rect());
    }
}

void AdaptiveWidth::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AdaptiveWidth::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *win = window();
    if (win != _watchedWindow && win != this) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = win;
        win->installEventFilter(this);
    }
    relayout();
}

bool AdaptiveWidth::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}
