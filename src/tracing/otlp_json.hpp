#pragma once

#include <string>
#include <vector>

#include "tracing/resource.hpp"
#include "tracing/span.hpp"

namespace shelvora::tracing {

// One OTLP ExportTraceServiceRequest in the protocol's JSON encoding: lowerCamelCase member
// names, ids as hexadecimal, 64-bit integers and nanosecond times as decimal strings, enums as
// integers, default values left out. Spans are grouped by the tracer that made them, in the
// order each tracer first appears.
std::string EncodeTraces(const Resource& resource, const std::vector<SpanData>& spans);

}  // namespace shelvora::tracing
