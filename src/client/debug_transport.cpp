/*
 * Wraps another transport and prints what passes through it. Without debug, an attempt gives one
 * line with method, URL, result and elapsed time, printed after the inner call. With debug, the
 * request is printed before sending and the response after it, with selected headers and JSON
 * secrets redacted. Printing a request body uses up its stream, so a copy holding the bytes in
 * memory is sent in its place.
 */
#include <map>
#include <sstream>
#include <vector>

#include "client/layers.hpp"
#include "core/duration.hpp"
#include "http/url.hpp"
#include "redact/redact.hpp"

namespace shelvora::client {
namespace {

// The comparison is case-sensitive, so it relies on names arriving in canonical spelling; "cookie"
// would not match.
bool isRedactedHeader(std::string_view canonicalName) {
    return canonicalName == "Authorization" || canonicalName == "Cookie" ||
           canonicalName == "Set-Cookie";
}

// Falls back to the whole URL when it does not parse, so the dump still shows what was requested.
std::string requestURI(const std::string& url) {
    auto parsed = http::ParseURL(url);
    return parsed ? parsed->requestURI() : url;
}

std::string statusText(const http::Response& response) {
    auto text = std::to_string(response.status);
    if (!response.reason.empty())
        text += " " + response.reason;
    return text;
}

}  // namespace

std::string writeHeaders(const http::Headers& headers) {
    // The map orders the names, while each vector keeps one name's values in the order they were
    // given.
    std::map<std::string, std::vector<std::string>> sorted;
    for (const auto& [name, value] : headers.all())
        sorted[name].push_back(value);
    std::string out;
    for (auto& [name, values] : sorted) {
        // Replaces the whole list, so two Set-Cookie values come out as a single REDACTED line.
        if (isRedactedHeader(name))
            values = {"REDACTED"};
        for (const auto& value : values)
            out.append("  ").append(name).append(": ").append(value).append("\n");
    }
    return out;
}

void writeHeaders(std::ostream& out, const http::Headers& headers) {
    out << writeHeaders(headers);
}

debugTransport::debugTransport(std::shared_ptr<http::Transport> inner, bool debug,
                               std::ostream& out)
    : inner_(std::move(inner)), debug_(debug), out_(out) {}

void debugTransport::print(const std::string& text) {
    std::lock_guard lock(*outMu_);
    out_ << text << std::flush;
}

core::Result<http::Response> debugTransport::RoundTrip(http::Request& request) {
    // Points at the caller's request unless a body had to be read, and then at `copy`, which
    // therefore has to live until the inner call returns.
    http::Request* toSend = &request;
    http::Request copy;
    if (debug_) {
        std::string head = "> " + request.method + " " + requestURI(request.url) + "\n" +
                           writeHeaders(request.headers);
        // A body without a positive length is left unread and does not appear in the dump.
        if (request.body.present() && request.body.length > 0) {
            auto bytes = http::ReadBody(request.body);
            if (!bytes)
                return core::Fail(core::Wrap("debug: read request body", bytes.error()));
            // The stream is spent; what goes on is the same bytes from memory.
            copy = request;
            copy.body = http::Body::FromBytes(std::move(*bytes));
            toSend = &copy;
            head.append("\n").append(redact::RedactJSONSecrets(copy.body.bytes)).append("\n");
        }
        print(head);
    }

    // Started after the request dump, so the time spent reading and printing the body is not
    // counted.
    auto start = std::chrono::steady_clock::now();
    auto outcome = inner_->RoundTrip(*toSend);
    auto elapsed = core::FormatDuration(std::chrono::steady_clock::now() - start);

    // Failures print this one line in both modes, as there is no response to dump.
    if (!outcome) {
        print(request.method + " " + request.url + " → error: " + outcome.error().text() + " (" +
              elapsed + ")\n");
        return outcome;
    }
    auto& response = *outcome;
    if (!debug_) {
        print(request.method + " " + request.url + " → " + statusText(response) + " (" + elapsed +
              ")\n");
        return outcome;
    }
    std::string dump = "< ";
    dump.append(response.protocol).append(" ").append(statusText(response)).append("\n");
    dump.append(writeHeaders(response.headers)).append("\n");
    dump.append(redact::RedactJSONSecrets(response.body)).append("\n");
    print(dump);
    // A body that broke off fails the attempt, as any transport failure does: the layers above
    // may retry it, and the caller sees a network error instead of a partial record.
    if (response.bodyError)
        return core::Fail(core::Wrap("debug: read response body", *response.bodyError));
    return outcome;
}

}  // namespace shelvora::client
