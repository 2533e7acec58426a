#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

#include "apierr/apierr.hpp"

namespace shelvora::cmd {

// A wrong command line: exit code 2.
inline core::Error usageErr(std::string text) {
    return apierr::NewUsageError(core::Error(std::move(text)));
}

template <class... Args>
core::Error usageErrf(fmt::format_string<Args...> format, Args&&... args) {
    return usageErr(fmt::format(format, std::forward<Args>(args)...));
}

// A usage error whose text already names `cause`, keeping it in the wrap chain.
inline core::Error usageErrWrapping(std::string text, core::Error cause) {
    return apierr::NewUsageError(core::Error::wrapping(std::move(text), std::move(cause)));
}

}  // namespace shelvora::cmd
