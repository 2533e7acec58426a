#pragma once

#include "core/env.hpp"
#include "tracing/batch_processor.hpp"
#include "tracing/span.hpp"

namespace shelvora::tracing {

// The attributes that describe where spans come from (service, version, host kind).
using Resource = Attributes;

// How this tracing library describes itself: its name, language and version.
Resource LibraryResource();

// Resource attributes from the standard settings OTEL_SERVICE_NAME and
// OTEL_RESOURCE_ATTRIBUTES ("key=value,..." percent-decoded).
Resource ResourceFromEnvironment(const core::Env& env, const ErrorHandler& onError);

// `primary` followed by the attributes of `secondary` whose keys `primary` lacks.
Resource MergeResources(const Resource& primary, const Resource& secondary);

}  // namespace shelvora::tracing
