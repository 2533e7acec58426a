#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/env.hpp"
#include "http/message.hpp"
#include "tracing/batch_processor.hpp"
#include "tracing/otlp_json.hpp"

namespace shelvora::tracing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct OtlpHttpOptions {
    std::shared_ptr<http::Transport> transport;
    std::string endpoint;  // the full URL that takes the export, path included
    HeaderList headers;
    Resource resource;
    std::chrono::milliseconds timeout{2000};  // per export, connection included
};

// Posts each batch once (no retries) as OTLP/HTTP with the JSON encoding. A failure to reach
// the collector, a time-out and an answer other than 2xx are errors.
class OtlpHttpExporter final : public SpanExporter {
  public:
    explicit OtlpHttpExporter(OtlpHttpOptions options);
    core::Status exportSpans(const core::Context& ctx, const std::vector<SpanData>& spans) override;

  private:
    OtlpHttpOptions options_;
};

// Where an exporter sends to, from the standard environment settings: the endpoint from
// OTEL_EXPORTER_OTLP_TRACES_ENDPOINT as it is, else OTEL_EXPORTER_OTLP_ENDPOINT with
// "/v1/traces" appended, else the local collector's default; headers from
// OTEL_EXPORTER_OTLP_HEADERS. Fails for an endpoint that is not an http(s) URL with a host.
struct ExportTarget {
    std::string endpoint;
    HeaderList headers;
};
core::Result<ExportTarget> TargetFromEnvironment(const core::Env& env, const ErrorHandler& onError);

// The standard list form of those settings: "key1=value1,key2=value2", keys and values trimmed
// and percent-decoded. Entries without "=" or with a bad escape are left out and reported.
HeaderList ParseKeyValueList(std::string_view text, std::string_view setting,
                             const ErrorHandler& onError);

}  // namespace shelvora::tracing
