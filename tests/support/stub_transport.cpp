/*
 * Answers HTTP requests from scripted replies instead of a network and records them for the test.
 * A test registers stubs with on() and queues replies, errors or handlers on each; RoundTrip then
 * uses the next reply of the first stub that matches method, path and query. A request that
 * matches nothing fails the test at once, and leftover replies fail it when the transport is
 * destroyed.
 */
#include "support/stub_transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/status.hpp"
#include "http/url.hpp"

namespace shelvora::testsupport {
namespace {

// Sorting makes the order of parameters irrelevant: "b=2&a=1" and "a=1&&b=2" both give a=1, b=2.
// Repeated pieces are kept and nothing is decoded, so "%20" and "+" don't match each other.
std::vector<std::string> splitQuery(std::string_view query) {
    std::vector<std::string> pieces;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto piece = query.substr(0, amp);
        if (!piece.empty())
            pieces.emplace_back(piece);
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    std::sort(pieces.begin(), pieces.end());
    return pieces;
}

}  // namespace

http::Response MakeResponse(int status, std::string body, http::Headers headers) {
    http::Response r;
    r.status = status;
    r.reason = http::StatusText(status);
    r.protocol = "HTTP/1.1";
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

StubTransport::Stub& StubTransport::Stub::reply(int status, std::string body,
                                                http::Headers headers) {
    replies.emplace_back([status, body = std::move(body), headers = std::move(headers)](
                             http::Request& request) -> core::Result<http::Response> {
        auto r = MakeResponse(status, body, headers);
        r.url = request.url;
        return r;
    });
    return *this;
}

StubTransport::Stub& StubTransport::Stub::fail(core::Error err) {
    replies.emplace_back([err = std::move(err)](http::Request&) -> core::Result<http::Response> {
        return core::Fail(err);
    });
    return *this;
}

StubTransport::Stub& StubTransport::Stub::handle(StubHandler handler) {
    replies.push_back(std::move(handler));
    return *this;
}

StubTransport::Stub& StubTransport::Stub::mayGoUnused() {
    optional = true;
    return *this;
}

StubTransport::~StubTransport() {
    for (const auto& stub : stubs_) {
        // With three replies queued and one used, this reports 2, at the place where on() was
        // called. A stub with no replies is never reported.
        if (!stub->optional && stub->used < stub->replies.size()) {
            ADD_FAILURE_AT(stub->where.file_name(), static_cast<int>(stub->where.line()))
                << "stub " << stub->method << " " << stub->path << " has "
                << stub->replies.size() - stub->used << " unused replies";
        }
    }
}

StubTransport::Stub& StubTransport::on(std::string method, const std::string& target,
                                       std::source_location where) {
    // Held by pointer so that the reference returned below stays valid when later calls make the
    // vector grow.
    auto stub = std::make_unique<Stub>();
    auto q = target.find('?');
    stub->method = std::move(method);
    stub->path = target.substr(0, q);
    stub->query = q == std::string::npos ? std::vector<std::string>{}
                                         : splitQuery(std::string_view(target).substr(q + 1));
    stub->where = where;
    std::lock_guard lock(mu_);
    stubs_.push_back(std::move(stub));
    return *stubs_.back();
}

core::Result<http::Response> StubTransport::RoundTrip(http::Request& request) {
    RecordedRequest seen{request.method, request.url, request.headers, request.body.present(), ""};
    if (request.body.present()) {
        auto body = http::ReadBody(request.body);
        if (!body)
            return core::Fail(body.error());
        seen.body = std::move(*body);
    }
    auto url = http::ParseURL(request.url);
    if (!url) {
        ADD_FAILURE() << "stub transport: unparsable URL " << request.url;
        return core::Fail(url.error());
    }
    auto query = splitQuery(url->rawQuery);
    StubHandler handler;
    {
        std::lock_guard lock(mu_);
        // Recorded before matching, so an unexpected request is listed too, but one whose body or
        // URL could not be read is not.
        seen_.push_back(seen);
        for (auto& stub : stubs_) {
            // A used-up stub is passed over, so a second one for the same target takes over after
            // the first has given its last reply.
            if (stub->method == request.method && stub->path == url->path && stub->query == query &&
                stub->used < stub->replies.size()) {
                // Copying the handler and advancing the count under one lock keeps two threads
                // from taking the same reply.
                handler = stub->replies[stub->used++];
                break;
            }
        }
    }
    if (!handler) {
        ADD_FAILURE() << "stub transport: unexpected request " << request.method << " "
                      << request.url;
        return core::Fail("stub transport: no stub for " + request.method + " " + request.url);
    }
    // Runs after the lock is released, so a handler can call requests() or send another request
    // through this transport without deadlocking.
    return handler(request);
}

std::vector<RecordedRequest> StubTransport::requests() const {
    std::lock_guard lock(mu_);
    return seen_;
}

}  // namespace shelvora::testsupport
