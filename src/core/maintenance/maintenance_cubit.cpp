/*
 * Switches maintenance by emitting a fresh state, and leaves it only when on.
 */
#include "core/maintenance/maintenance_cubit.h"

void MaintenanceCubit::enterMaintenance()
{
    emitState(State{.inMaintenance = true});
}

void MaintenanceCubit::exitMaintenance()
{
    if (state().inMaintenance)
        emitState(State{.inMaintenance = false});
}
