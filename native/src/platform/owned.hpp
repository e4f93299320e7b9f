#pragma once

#include <utility>

namespace oriel::platform {

// Owns one system resource (a descriptor, a handle) and closes it exactly
// once, wherever the code that opened it returns. `Kind` says what an empty
// value is, which values are real and how one is closed.
template <class Kind>
class Owned {
public:
    using Value = typename Kind::Value;

    Owned() noexcept = default;
    explicit Owned(Value value) noexcept : value_(value) {}
    Owned(Owned&& other) noexcept : value_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    Value get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return Kind::is_open(value_); }

    // Hands the value on without closing it.
    Value release() noexcept { return std::exchange(value_, Kind::empty); }

    // Closes what is held and holds `value` instead.
    void reset(Value value = Kind::empty) noexcept {
        const Value held = std::exchange(value_, value);
        if (Kind::is_open(held)) Kind::close(held);
    }

private:
    Value value_ = Kind::empty;
};

}  // namespace oriel::platform
