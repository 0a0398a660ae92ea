#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace ravelmoss {

// The error side of a Result, kept distinct so that Result<T, T> is unambiguous.
template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error)
{
    return {std::forward<E>(error)};
}

// A value or a typed error: how failures cross module boundaries instead of
// exceptions.
template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(const T& value) : storage_(std::in_place_index<0>, value) {}
    Result(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
    template <typename F>
    Result(Failure<F> failure) : storage_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(storage_); }
    const T& value() const& { assert(ok()); return std::get<0>(storage_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(storage_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { assert(!ok()); return std::get<1>(storage_); }

    T valueOr(T fallback) const { return ok() ? std::get<0>(storage_) : std::move(fallback); }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> storage_;
};

// A success that carries no value.
struct Ok {
    bool operator==(const Ok&) const = default;
};

} // namespace ravelmoss
