/*
 * Carries the outcome of an operation in its return type. fail() wraps an Error in unexpected, and
 * that wrapper converts into an expected of whatever value type the function returns, while a
 * plain value converts into the success side. Callers test the result first and only then read
 * value() or error(). The void form follows the same protocol with a flag in place of a stored
 * value.
 */
#pragma once
// A small std::expected stand-in (the standard one arrives with C++23): a value or the failure that
// prevented it. Failures are values; nothing here throws except a wrong-side access, which is a bug.
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.hpp"

namespace common {

// Marks its content as a failure, so that expected can tell the two sides apart even where T and E
// are the same type.
template <class E>
class unexpected {
  public:
    explicit unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_;
};

template <class E>
unexpected(E) -> unexpected<E>;

// Index 0 of the variant is the value and index 1 the failure. Access goes by index, never by
// type, so T and E may coincide.
template <class T, class E = Error>
class [[nodiscard]] expected {
  public:
    using value_type = T;
    using error_type = E;

    expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    // Implicit, so a function can simply return its value. The two exclusions keep an expected or
    // an unexpected<E> from being taken as the value when T can be built from nearly anything.
    template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, expected>)&&(!std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
            expected(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    requires std::is_constructible_v<E, const G&> expected(const unexpected<G>& failure)
        : state_(std::in_place_index<1>, failure.error()) {}
    // Calling error() on the moved wrapper picks its && overload, so the error is moved and not
    // copied.
    template <class G>
    requires std::is_constructible_v<E, G&&> expected(unexpected<G>&& failure)
        : state_(std::in_place_index<1>, std::move(failure).error()) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // A read of the wrong side stops at the assert; with NDEBUG defined, std::get throws
    // std::bad_variant_access instead.
    T& value() & {
        assert(has_value());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(state_);
    }
    // Refers into the expiring object: "auto v = *f()" moves the value out, but a reference bound
    // to it would dangle after the statement.
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!has_value());
        return std::get<1>(state_);
    }
    const E& error() const& {
        assert(!has_value());
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(state_));
    }

    template <class U>
    T value_or(U&& fallback) const& {
        // Copies the stored value, even from a temporary. A failed result<int> with value_or(0)
        // gives 0, and the error is ignored.
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, E> state_;
};

// expected<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] expected<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    // Starts as a success, so "return {};" reports one.
    expected() = default;
    template <class G>
    requires std::is_constructible_v<E, const G&> expected(const unexpected<G>& failure)
        : error_(failure.error()), failed_(true) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> expected(unexpected<G>&& failure)
        : error_(std::move(failure).error()), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    // The assert is the only check here: with NDEBUG, a success hands out its default-constructed
    // error.
    E& error() & {
        assert(failed_);
        return error_;
    }
    const E& error() const& {
        assert(failed_);
        return error_;
    }
    E&& error() && {
        assert(failed_);
        return std::move(error_);
    }

  private:
    // Present on success too, so E must be default-constructible. Only failed_ decides the
    // outcome; an error with empty text is still a failure.
    E error_{};
    bool failed_ = false;
};

// The shape of an operation here: a value, or the failure that prevented it.
template <class T>
using result = expected<T, Error>;

// A failure from its text; from its text and the failure underneath it; or passed on as it is.
inline unexpected<Error> fail(std::string text) { return unexpected<Error>(Error(std::move(text))); }
inline unexpected<Error> fail(std::string text, Error cause) {
    return unexpected<Error>(Error(std::move(text), std::move(cause)));
}
// Lets a failure cross between value types with its cause chain intact. Error's text constructor
// is explicit, so fail("...") still selects the string overload.
inline unexpected<Error> fail(Error error) { return unexpected<Error>(std::move(error)); }

}  // namespace common
