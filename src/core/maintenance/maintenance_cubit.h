#pragma once

#include "core/bloc/state_holder.h"

// The state of MaintenanceCubit: whether the backend is in maintenance.
struct MaintenanceState {
    bool inMaintenance = false;
    bool operator==(const MaintenanceState &) const = default;
};

// Whether the backend is in maintenance. The REST client switches it on when the backend
// announces maintenance; the maintenance screen switches it off when the health endpoint
// answers again.
class MaintenanceCubit : public StateHolder<MaintenanceState> {
    Q_OBJECT
public:
    using State = MaintenanceState;

    explicit MaintenanceCubit(QObject *parent = nullptr) : StateHolder(State{}, parent) {}

    bool inMaintenance() const { return state().inMaintenance; }

    // Emits "on" unless already on.
    void enterMaintenance();
    // Emits "off" when on; does nothing otherwise.
    void exitMaintenance();
};
