/*
 * Sends one file to object storage as a multipart form and turns the answer into a status. Upload
 * builds the framing first, then a checked request from the policy, and joins them with a streamed
 * body whose length is known in advance. The policy comes from a server answer, so its method, URL
 * scheme and headers are validated before anything is sent. OpenFile supplies a file source that
 * can be opened again for a repeated body.
 */
#include "upload/uploader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "apierr/snippet.hpp"
#include "core/text.hpp"
#include "upload/body_stream.hpp"
#include "upload/multipart.hpp"

namespace shelvora::upload {
namespace {

// Only this much of a refusal is looked at; storage error pages can be large.
constexpr std::size_t kErrorBodyLimit = 4096;

core::Error requestError(const core::Error& cause) {
    return core::Wrap("s3 upload request", cause);
}

// The characters HTTP allows in a token, the form that method names and header names must take.
bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// A CR or LF would end the header line and let the rest of the value pass as another header.
bool isFieldValue(std::string_view s) {
    return std::none_of(s.begin(), s.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool hasScheme(std::string_view url, std::string_view scheme) {
    return url.size() > scheme.size() && core::EqualFoldAscii(url.substr(0, scheme.size()), scheme);
}

core::Result<http::Request> buildRequest(const core::Context& ctx, const Policy& policy) {
    http::Request request;
    request.method = policy.Method.empty() ? "POST" : policy.Method;
    // Only ASCII letters are changed, independent of the locale: "post" is sent as "POST". The
    // error below quotes the policy's own spelling.
    for (char& c : request.method) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (!isToken(request.method))
        return core::Fail(fmt::format("invalid method {}", core::Quote(policy.Method)));
    // Presigned URLs point at object storage over HTTP; any other scheme (file:, ftp:) would
    // let a policy make the client write or fetch elsewhere.
    if (!hasScheme(policy.URL, "http://") && !hasScheme(policy.URL, "https://"))
        return core::Fail(
            requestError(core::Error(fmt::format("unsupported URL {}", core::Quote(policy.URL)))));
    request.url = policy.URL;
    request.context = ctx;
    for (const auto& [name, value] : policy.Headers) {
        if (!isToken(name))
            return core::Fail(requestError(
                core::Error(fmt::format("invalid header field name {}", core::Quote(name)))));
        if (!isFieldValue(value))
            return core::Fail(requestError(
                core::Error(fmt::format("invalid header field value for {}", core::Quote(name)))));
        request.headers.set(name, value);
    }
    // Framing belongs to the HTTP layer, which derives it from the body.
    for (std::string_view framing : {"Content-Length", "Transfer-Encoding", "Host"})
        request.headers.remove(framing);
    return request;
}

}  // namespace

std::string UploadError::text() const {
    return fmt::format("s3 upload failed: status {}: {}", StatusCode, Body);
}

http::BodyFactory OpenFile(std::filesystem::path path) {
    return [path = std::move(path)]() -> core::Result<http::BodyProducer> {
        // A shared_ptr runs its deleter even for a null pointer, and fclose must not be given one,
        // so the deleter checks after a failed open. The producer holds this pointer, so the file
        // closes with the last copy of the producer.
        std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
            if (f != nullptr)
                std::fclose(f);
        });
        if (!file)
            return core::Fail(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
        return http::BodyProducer([file, path](char* buffer,
                                               std::size_t capacity) -> core::Result<std::size_t> {
            std::size_t n = std::fread(buffer, 1, capacity, file.get());
            // Zero bytes can mean the end of the file or a failed read; only ferror tells them
            // apart, and a plain end is returned as 0.
            if (n == 0 && std::ferror(file.get()))
                return core::Fail(fmt::format("read {}: {}", path.string(), std::strerror(errno)));
            return n;
        });
    };
}

core::Status Uploader::Upload(const core::Context& ctx, const Policy& policy,
                              const http::BodyFactory& file, std::uint64_t size,
                              std::string_view fileName) const {
    const std::string boundary = RandomBoundary();
    auto framing = BuildFraming(policy, fileName, boundary);
    if (!framing)
        return core::Fail(framing.error());
    auto request = buildRequest(ctx, policy);
    if (!request)
        return core::Fail(request.error());
    // The boundary must be the string the framing was built with. It consists of hex digits, so
    // the parameter needs no quotes.
    request->headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    // Computed before the framing is moved into the body below, since its strings must not be read
    // after that.
    std::uint64_t length = size + framing->head.size() + framing->tail.size();
    request->body = http::Body::FromStream(
        MultipartBody(std::make_shared<const FormFraming>(std::move(*framing)), file, size, ctx),
        length);

    std::string answer;
    request->sink = [&answer](std::string_view chunk) -> core::Status {
        // Keeps only what still fits: with 4,000 bytes stored, a chunk of 200 adds 96 and later
        // chunks add nothing. The sink still reports success, so a long answer does not turn into
        // a transport error.
        answer.append(chunk.substr(0, kErrorBodyLimit - std::min(kErrorBodyLimit, answer.size())));
        return {};
    };
    auto response = transport_->RoundTrip(*request);
    if (!response)
        return core::Fail(requestError(response.error()));
    if (response->status >= 200 && response->status <= 299)
        return {};
    // A transport that ignores the sink leaves the answer in the body.
    if (answer.empty())
        answer = response->body.substr(0, kErrorBodyLimit);
    // The storage's words reach the terminal like the API's: without escapes, and short.
    UploadError refusal{response->status, apierr::bodySnippet(answer)};
    // The text is made before refusal is moved from; building both inside one call would leave
    // their order open.
    std::string text = refusal.text();
    return core::Fail(core::Error::of(std::move(refusal), std::move(text)));
}

// Removes the prefix once and only at the start: "cache/ab12" becomes "ab12", and a key without it
// comes back unchanged.
std::string StripCachePrefix(std::string_view key) {
    constexpr std::string_view kPrefix = "cache/";
    if (key.size() > 5 && key.starts_with(kPrefix))
        return std::string(key.substr(kPrefix.size()));
    return std::string(key);
}

}  // namespace shelvora::upload
