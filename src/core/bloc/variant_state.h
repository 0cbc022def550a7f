#pragma once

#include <type_traits>
#include <utility>
#include <variant>

// The state of an event-driven state holder: exactly one of several small state structs,
// compared by value. A holder's state derives from it and may add readers of its own:
//
//     struct StoreState : VariantState<StoreInitial, StoreLoaded, StoreError> {
//         using VariantState::VariantState;
//         bool operator==(const StoreState &) const = default;
//     };
//
//     StoreState s = StoreLoaded{...};
//     if (const auto *loaded = s.as<StoreLoaded>()) ...
template <class... States> struct VariantState {
    std::variant<States...> value;

    VariantState() = default;
    // Any one of the states (the first is the default).
    template <class S>
    requires(std::is_same_v<std::decay_t<S>, States> || ...) VariantState(S s) : value(std::move(s)) {}
    bool operator==(const VariantState &) const = default;

    template <class S> bool is() const { return std::holds_alternative<S>(value); }
    // The state when it is an S, else null.
    template <class S> const S *as() const { return std::get_if<S>(&value); }
};
