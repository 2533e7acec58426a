/*
 * Sends batches of finished spans to a collector over HTTP and works out from environment settings
 * where they should go. TargetFromEnvironment yields an endpoint and headers in the form that
 * OtlpHttpOptions takes; the exporter uses its options for each batch, encoding the spans with
 * EncodeTraces and turning the outcome into a status. A bad endpoint makes TargetFromEnvironment
 * fail, whereas a malformed header entry is only reported and skipped.
 */
#include "tracing/otlp_http.hpp"

#include "core/text.hpp"
#include "http/url.hpp"

namespace shelvora::tracing {
namespace {

constexpr const char* kDefaultEndpoint = "http://localhost:4318/v1/traces";

void report(const ErrorHandler& onError, std::string text) {
    if (onError)
        onError(core::Error(std::move(text)));
}

core::Status checkEndpoint(const std::string& endpoint) {
    auto url = http::ParseURL(endpoint);
    if (!url)
        return core::Fail(core::Wrap("traces endpoint " + core::Quote(endpoint), url.error()));
    if ((url->scheme != "http" && url->scheme != "https") || url->hostname().empty())
        return core::Fail("traces endpoint " + core::Quote(endpoint) + " is not an http(s) URL");
    return {};
}

}  // namespace

OtlpHttpExporter::OtlpHttpExporter(OtlpHttpOptions options) : options_(std::move(options)) {}

core::Status OtlpHttpExporter::exportSpans(const core::Context& ctx,
                                           const std::vector<SpanData>& spans) {
    if (spans.empty())
        return {};
    auto [limited, release] = core::WithTimeout(ctx, options_.timeout);
    http::Request request;
    request.method = "POST";
    request.url = options_.endpoint;
    for (const auto& [name, value] : options_.headers)
        request.headers.set(name, value);
    // Set after the configured headers, so that a Content-Type among them does not have the last
    // word over the JSON body.
    request.headers.set("Content-Type", "application/json");
    request.body = http::Body::FromBytes(EncodeTraces(options_.resource, spans));
    request.context = limited;
    request.timeout = options_.timeout;
    auto response = options_.transport->RoundTrip(request);
    // Runs right after the round trip, ahead of the checks below, so the error returns pass it as
    // well as the success path.
    release();
    if (!response)
        return core::Fail(core::Wrap("export traces", response.error()));
    if (response->status < 200 || response->status > 299)
        return core::Fail("export traces: collector answered " + std::to_string(response->status) +
                          " " + response->reason);
    return {};
}

HeaderList ParseKeyValueList(std::string_view text, std::string_view setting,
                             const ErrorHandler& onError) {
    HeaderList out;
    std::size_t pos = 0;
    // For "a=1,b=2" (7 characters) the comma at 3 moves pos to 4, then the lack of another comma
    // sets pos to 8, which ends the loop. A trailing comma leaves pos equal to the size, giving
    // one blank entry that is skipped.
    while (pos <= text.size()) {
        auto comma = text.find(',', pos);
        auto entry = text.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (core::TrimSpace(entry).empty())
            continue;
        // Only the first "=" splits the entry, so "k=a=b" gives the value "a=b".
        auto eq = entry.find('=');
        auto key = eq == std::string_view::npos ? std::string_view()
                                                : core::TrimSpace(entry.substr(0, eq));
        // Decoding comes after splitting and trimming, so an escaped comma or space (%2C, %20)
        // stays part of its key or value.
        auto decodedKey = http::PathUnescape(key);
        auto value = http::PathUnescape(eq == std::string_view::npos
                                            ? std::string_view()
                                            : core::TrimSpace(entry.substr(eq + 1)));
        // An entry without "=" arrives here with an empty key.
        if (key.empty() || !decodedKey || !value) {
            report(onError, std::string(setting) + ": ignoring malformed entry " +
                                core::Quote(core::TrimSpace(entry)));
            continue;
        }
        out.emplace_back(std::move(*decodedKey), std::move(*value));
    }
    return out;
}

core::Result<ExportTarget> TargetFromEnvironment(const core::Env& env,
                                                 const ErrorHandler& onError) {
    ExportTarget target;
    if (auto traces = env.value("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT"); !traces.empty()) {
        target.endpoint = traces;
    } else if (auto base = env.value("OTEL_EXPORTER_OTLP_ENDPOINT"); !base.empty()) {
        // One trailing slash is dropped so that the join below does not produce "//v1/traces".
        if (base.ends_with('/'))
            base.pop_back();
        target.endpoint = base + "/v1/traces";
    } else {
        target.endpoint = kDefaultEndpoint;
    }
    if (auto st = checkEndpoint(target.endpoint); !st)
        return core::Fail(st.error());
    target.headers = ParseKeyValueList(env.value("OTEL_EXPORTER_OTLP_HEADERS"),
                                       "OTEL_EXPORTER_OTLP_HEADERS", onError);
    return target;
}

}  // namespace shelvora::tracing
