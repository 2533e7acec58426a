#pragma once

#include <string>

#include "core/error.hpp"
#include "tracing/span.hpp"

namespace shelvora::tracing {

// Adds the span event "exception" with `exception.type`, `exception.message` and then the
// extra attributes, in that order.
void recordException(Span& span, std::string type, std::string message, Attributes extra = {});

// The name of the error's own type: its payload's C++ type (an API error, a network error),
// or core::Error for a plain or wrapping error. Says what kind of failure it was without any
// of its text.
std::string ErrorTypeName(const core::Error& err);

}  // namespace shelvora::tracing
