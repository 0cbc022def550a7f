#pragma once

#include <QObject>
#include <QPointer>
#include <concepts>
#include <utility>

// State holders: the base of every bloc and cubit of the application (LocaleCubit,
// ThemeCubit, AuthBloc, StoreBloc, SyncStatusCubit, screen cubits ...).
//
// A state holder is a QObject that owns one immutable `State` value. The state is a small
// value type with a defaulted operator== (a struct, an enum, a QString ...):
//
//     struct CounterState {
//         int count = 0;
//         bool loading = false;
//         bool operator==(const CounterState &) const = default;
//     };
//
//     class CounterCubit : public StateHolder<CounterState> {
//         Q_OBJECT
//     public:
//         explicit CounterCubit(QObject *parent = nullptr) : StateHolder(CounterState{}, parent) {}
//         void increment() { emitState({.count = state().count + 1}); }
//         QCoro::Task<> reload();               // asynchronous operations return tasks
//     };
//
// Rules every holder follows:
// - `state()` is the current value; it only ever changes through `emitState`, which stores
//   the new value and emits `stateChanged()` exactly when it differs from the old one
//   (emitting an equal state is a no-op, so listeners never see a repeat).
// - A cubit's public methods are its API. A bloc's events are public methods too; where
//   events must be queued and handled strictly in order, the bloc keeps a
//   `std::variant` of event structs in a queue and drains it one at a time.
// - Asynchronous methods return `QCoro::Task<>` (or `QCoro::Task<T>`). A caller that does
//   not await such a task must catch and log its failure inside the task; nothing may
//   escape to the event loop. Tests await with `QCoro::waitFor(task)`.
// - A coroutine that suspends (co_await on a reply, a timer ...) may resume after the
//   holder was destroyed. Take `QPointer self = this;` before the first co_await and
//   return when `!self` after each one.
// - Listeners connect to `stateChanged()` and read `state()`, or use `connectState`,
//   which hands them the new state directly.
//
// Q_OBJECT cannot sit on a class template, so the signal lives in the non-template
// `StateHolderBase`; a concrete holder derives from `StateHolder<State>` and carries its
// own Q_OBJECT (moc accepts a template instance as the QObject base).

class StateHolderBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The state was replaced by a different value; read it with state().
    void stateChanged();
};

template <class State>
requires std::equality_comparable<State>
class StateHolder : public StateHolderBase {
public:
    using StateType = State;

    explicit StateHolder(State initial, QObject *parent = nullptr)
        : StateHolderBase(parent), m_state(std::move(initial))
    {
    }

    const State &state() const { return m_state; }

    // Calls `listener(const State &)` with every new state while `context` lives.
    template <class Listener> QMetaObject::Connection connectState(const QObject *context, Listener listener) const
    {
        return QObject::connect(this, &StateHolderBase::stateChanged, context,
                                [this, listener = std::move(listener)]() { listener(m_state); });
    }

protected:
    // Replaces the state; emits stateChanged() and returns true only when it differs.
    bool emitState(State next)
    {
        if (next == m_state)
            return false;
        m_state = std::move(next);
        emit stateChanged();
        return true;
    }

private:
    State m_state;
};
