/*
 * Lays one page edge to edge and shows it again whenever the cubit's state changes; cubit and page
 * may both be null.
 */
#include "core/update/app_update_gate.h"

#include "core/update/app_update_cubit.h"

#include <QVBoxLayout>

AppUpdateGate::AppUpdateGate(AppUpdateCubit *cubit, QWidget *child, QWidget *parent)
    : QWidget(parent), m_cubit(cubit), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_child)
        layout->addWidget(m_child);
    if (m_cubit)
        connect(m_cubit, &AppUpdateCubit::stateChanged, this, &AppUpdateGate::rebuild);
    // The signal reports later changes only, so the first pass is made here.
    rebuild();
}

void AppUpdateGate::rebuild()
{
    // Every level shows the page.
    if (m_child)
        m_child->show();
}
