#pragma once

#include <expected>

#include "core/error.hpp"

namespace shelvora::core {

// Every fallible function returns Result<T>; Status is the value-less form.
template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error err) {
    return std::unexpected<Error>(std::move(err));
}
inline std::unexpected<Error> Fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace shelvora::core
