#pragma once

#include <QObject>

// Whether the backend is in maintenance. The REST client switches it on when the backend
// announces maintenance; the maintenance screen switches it off when the health endpoint
// answers again.
class MaintenanceCubit : public QObject {
    Q_OBJECT
public:
    struct State {
        bool inMaintenance = false;
        bool operator==(const State &) const = default;
    };

    explicit MaintenanceCubit(QObject *parent = nullptr) : QObject(parent) {}

    const State &state() const { return m_state; }
    bool inMaintenance() const { return m_state.inMaintenance; }

    // Emits "on" unless already on.
    void enterMaintenance();
    // Emits "off" when on; does nothing otherwise.
    void exitMaintenance();

signals:
    void stateChanged(const MaintenanceCubit::State &state);

private:
    void emitState(State next);
    State m_state;
};
