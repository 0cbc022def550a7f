#pragma once

#include <QPointer>
#include <QWidget>

class AppUpdateCubit;

// Wraps a page. It follows the update state holder; as no update is ever offered, it
// always shows its page.
class AppUpdateGate : public QWidget {
    Q_OBJECT
public:
    AppUpdateGate(AppUpdateCubit *cubit, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

private:
    void rebuild();

    QPointer<AppUpdateCubit> m_cubit;
    QPointer<QWidget> m_child;
};
