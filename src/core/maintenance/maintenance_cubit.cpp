#include "core/maintenance/maintenance_cubit.h"

void MaintenanceCubit::enterMaintenance()
{
    emitState(State{true});
}

void MaintenanceCubit::exitMaintenance()
{
    if (m_state.inMaintenance)
        emitState(State{false});
}

void MaintenanceCubit::emitState(State next)
{
    if (next == m_state)
        return;
    m_state = next;
    emit stateChanged(m_state);
}
