/*
 * Builds and merges the attribute lists that describe where spans come from, taking part of them
 * from environment settings.
 */
#include "tracing/resource.hpp"

#include <algorithm>

#include "tracing/otlp_http.hpp"

namespace shelvora::tracing {

Resource LibraryResource() {
    return {{"telemetry.sdk.name", "shelvora-tracing"},
            {"telemetry.sdk.language", "cpp"},
            {"telemetry.sdk.version", "1.0.0"}};
}

Resource ResourceFromEnvironment(const core::Env& env, const ErrorHandler& onError) {
    Resource out;
    // This becomes the primary list of the merge below, so it wins over a service.name in
    // OTEL_RESOURCE_ATTRIBUTES.
    if (auto name = env.value("OTEL_SERVICE_NAME"); !name.empty())
        out.push_back({"service.name", name});
    Resource listed;
    for (auto& [key, value] : ParseKeyValueList(env.value("OTEL_RESOURCE_ATTRIBUTES"),
                                                "OTEL_RESOURCE_ATTRIBUTES", onError))
        listed.push_back({std::move(key), std::move(value)});
    return MergeResources(out, listed);
}

Resource MergeResources(const Resource& primary, const Resource& secondary) {
    Resource out = primary;
    for (const auto& attr : secondary) {
        // The search covers the growing result, so repeats within secondary keep only their first
        // value: merging {a=1} with {a=2, b=3, b=4} gives a=1, b=3.
        bool known = std::any_of(out.begin(), out.end(),
                                 [&](const Attribute& a) { return a.key == attr.key; });
        if (!known)
            out.push_back(attr);
    }
    return out;
}

}  // namespace shelvora::tracing
