/*
 * Turns endpoint calls into HTTP requests and answers into raw bodies or errors. New parses the
 * base URL, fills in missing options and builds the chain; the methods then share that base and
 * chain without changing either. Reads, writes and deletes all meet in doRequest, which reports
 * only a missing answer as a failure. Judging the status is left to ReadSuccessBody, or to del,
 * which ignores the body.
 */
#include "client/client.hpp"

#include <iostream>

#include "apierr/apierr.hpp"
#include "client/chain.hpp"
#include "client/curl_transport.hpp"
#include "client/paths.hpp"
#include "client/redirect.hpp"
#include "client/uuid.hpp"

namespace shelvora::client {
namespace {

std::shared_ptr<http::Transport> defaultPlatform(const core::Env* env) {
    // One environment serves each transport built without its own; being static, it outlives the
    // clients that use it.
    static const core::ProcessEnv processEnv;
    return std::make_shared<CurlTransport>(env != nullptr ? *env : processEnv);
}

}  // namespace

core::Result<Client> Client::New(Options options) {
    // A base URL that does not parse ends the call here, before a platform transport is built.
    auto base = http::ParseURL(options.BaseURL);
    if (!base)
        return core::Fail(base.error());
    if (!options.Platform)
        options.Platform = defaultPlatform(options.Env);
    // This has to happen before buildChain, which dereferences DebugOut when diagnostics are on.
    if (options.DebugOut == nullptr)
        options.DebugOut = &std::cerr;
    return Client(std::move(*base), buildChain(options));
}

core::Result<http::Response> Client::doRequest(Ctx ctx, std::string_view method,
                                               std::string_view path, const http::Query* query,
                                               std::optional<std::string> body,
                                               const http::Headers& extraHeaders) const {
    http::URL url = base_;
    // Paths passed in start with a slash, so the base must not end in one: base path "/api//" plus
    // "/users" gives "/api/users".
    while (!url.path.empty() && url.path.back() == '/')
        url.path.pop_back();
    url.path += path;
    // A query on the base URL is never sent; a null or empty query leaves the URL without one.
    url.hasQuery = query != nullptr && !query->empty();
    url.rawQuery = url.hasQuery ? http::EncodeQuery(*query) : "";
    url.fragment.clear();

    http::Request request;
    request.method = std::string(method);
    request.url = url.string();
    request.context = ctx;
    if (body) {
        request.body = http::Body::FromBytes(std::move(*body));
        request.headers.set("Content-Type", "application/json");
    }
    request.headers.set("Accept", "application/json");
    // Extra headers are set after the defaults, so a caller can replace Accept or Content-Type.
    for (const auto& [name, value] : extraHeaders.all())
        request.headers.set(name, value);

    auto outcome = sendFollowingRedirects(*chain_, request);
    if (!outcome)
        return core::Fail(apierr::NewNetworkError(outcome.error()));
    return outcome;
}

core::Result<std::string> ReadSuccessBody(core::Result<http::Response> outcome) {
    if (!outcome)
        return core::Fail(outcome.error());
    http::Response& response = *outcome;
    // The status is judged before the broken-body check, so an error answer whose body broke off
    // is still reported as an API error.
    if (auto err = apierr::FromResponse(response))
        return core::Fail(*err);
    if (response.bodyError)
        return core::Fail(core::Wrap("read response body", *response.bodyError));
    return std::move(response.body);
}

core::Result<http::Response> Client::Get(Ctx ctx, std::string_view path,
                                         const http::Query& query) const {
    return doRequest(ctx, "GET", path, &query, std::nullopt, {});
}

Client::Raw Client::getRaw(Ctx ctx, const std::string& path) const {
    return ReadSuccessBody(doRequest(ctx, "GET", path, nullptr, std::nullopt, {}));
}

core::Status Client::del(Ctx ctx, const std::string& path, const http::Query* query) const {
    auto outcome = doRequest(ctx, "DELETE", path, query, std::nullopt, {});
    if (!outcome)
        return core::Fail(outcome.error());
    // The record is gone once the answer is 2xx; a body that broke off changes nothing.
    if (auto err = apierr::FromResponse(*outcome))
        return core::Fail(*err);
    return {};
}

Client::Raw Client::delRaw(Ctx ctx, const std::string& path) const {
    return ReadSuccessBody(doRequest(ctx, "DELETE", path, nullptr, std::nullopt, {}));
}

Client::Raw Client::writeRaw(Ctx ctx, std::string_view method, const std::string& path,
                             std::optional<std::string> body) const {
    // One key per call: every retry and replay of this write carries the same one.
    auto key = NewUUIDv4();
    // Without a key nothing is sent, since a replayed write could not be recognised as the same
    // one.
    if (!key)
        return core::Fail(key.error());
    http::Headers extra;
    extra.set("Idempotency-Key", *key);
    return ReadSuccessBody(doRequest(ctx, method, path, nullptr, std::move(body), extra));
}

Client::Raw Client::post(Ctx ctx, const std::string& path, std::string body) const {
    return writeRaw(ctx, "POST", path, std::move(body));
}

Client::Raw Client::patch(Ctx ctx, const std::string& path, std::string body) const {
    return writeRaw(ctx, "PATCH", path, std::move(body));
}

std::string PathSegment(std::string_view id) {
    // A "." or ".." segment would be resolved away by the server and address another record.
    if (id == ".")
        return "/%2E";
    if (id == "..")
        return "/%2E%2E";
    // Percent-escaping leaves dots alone, which is why the two dot segments are spelled out above.
    std::string out = "/";
    out += http::PathEscape(id);
    return out;
}

std::string collectionPath(std::string_view cid) {
    return paths::Collections + PathSegment(cid);
}

std::string membershipPath(std::string_view cid, std::string_view pid) {
    // Each identifier is escaped on its own, so "c1" and "p1" append "/c1/publications/p1" to the
    // collections path.
    return collectionPath(cid) + "/publications" + PathSegment(pid);
}

}  // namespace shelvora::client
