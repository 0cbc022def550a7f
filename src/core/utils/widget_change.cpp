#include "core/utils/widget_change.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

QEvent::Type changeEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

class ChangeEvent : public QEvent {
public:
    explicit ChangeEvent(WidgetChange::Kind kind) : QEvent(changeEventType()), m_kind(kind) {}
    WidgetChange::Kind kind() const { return m_kind; }

private:
    WidgetChange::Kind m_kind;
};

// Lives as a child of the watched widget and hears the announcements sent to it.
class ChangeWatch : public QObject {
public:
    ChangeWatch(QWidget *widget, WidgetChange::Kind kind, std::function<void()> react)
        : QObject(widget), m_kind(kind), m_react(std::move(react))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == changeEventType() && watched == parent() &&
            static_cast<ChangeEvent *>(event)->kind() == m_kind && m_react)
            m_react();
        return false;
    }

private:
    WidgetChange::Kind m_kind;
    std::function<void()> m_react;
};

} // namespace

void WidgetChange::watch(QWidget *widget, Kind kind, std::function<void()> react)
{
    if (widget)
        new ChangeWatch(widget, kind, std::move(react));
}

void WidgetChange::announce(Kind kind, QWidget *root)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Reactions may build or delete widgets: the ones gone by their turn are skipped, the
    // ones built meanwhile were built after the change.
    QList<QPointer<QWidget>> targets;
    if (root) {
        targets << root;
        for (QWidget *child : root->findChildren<QWidget *>())
            targets << child;
    } else {
        for (QWidget *w : QApplication::allWidgets())
            targets << w;
    }
    for (const QPointer<QWidget> &target : std::as_const(targets)) {
        if (!target)
            continue;
        ChangeEvent event(kind);
        QCoreApplication::sendEvent(target, &event);
    }
}
