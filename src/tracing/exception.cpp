/*
 * Turns errors into trace data: one helper adds an "exception" event to a span, the other gives a
 * type name to report for an error.
 */
#include "tracing/exception.hpp"

#include "platform/stack_trace.hpp"

namespace shelvora::tracing {

void recordException(Span& span, std::string type, std::string message, Attributes extra) {
    if (!span.recording())
        return;
    Attributes attributes{{"exception.type", std::move(type)},
                          {"exception.message", std::move(message)}};
    for (auto& attr : extra)
        attributes.push_back(std::move(attr));
    span.addEvent("exception", std::move(attributes));
}

std::string ErrorTypeName(const core::Error& err) {
    const auto* type = err.payloadType();
    // A null payload type means there is no payload to name, so the error class itself is used.
    return platform::TypeName(type != nullptr ? *type : typeid(core::Error));
}

}  // namespace shelvora::tracing
