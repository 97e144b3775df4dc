#pragma once
// A value or the Status that says why there is none (see Status.h for when platform APIs
// return one).

#include "platform/base/Status.h"

#include <optional>
#include <utility>

namespace base {

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : _value(std::move(value)) {}
    // An ok Status carries no value: it is kept as an internal fault rather than read as one.
    Result(Status error)
        : _status(error.IsOk() ? Status::Error(StatusCode::Internal, "a result without a value") : std::move(error)) {}

    bool IsOk() const { return _value.has_value(); }
    // Only when IsOk().
    T& Value() & { return *_value; }
    const T& Value() const& { return *_value; }
    T&& Value() && { return std::move(*_value); }
    T* operator->() { return &*_value; }
    const T* operator->() const { return &*_value; }
    // Status::Ok() when there is a value.
    const Status& GetStatus() const { return _status; }

private:
    std::optional<T> _value;
    Status _status;
};

}  // namespace base
