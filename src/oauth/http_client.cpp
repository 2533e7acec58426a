/*
 * Sends requests under a time limit and gives bounded access to their answers.
 */
#include "oauth/http_client.hpp"

#include "client/redirect.hpp"

namespace shelvora::oauth {

core::Result<http::Response> HTTPClient::Do(const core::Context& ctx, http::Request request) const {
    // One limit covers the whole redirect chain, not each hop.
    auto [limited, cancel] = core::WithTimeout(ctx, timeout_);
    request.context = limited;
    auto outcome = client::sendFollowingRedirects(*transport_, request);
    cancel();
    return outcome;
}

namespace detail {

core::Result<std::string_view> limitedBody(const http::Response& response, std::size_t limit) {
    if (response.bodyError)
        return core::Fail(*response.bodyError);
    // A view into the response, which must outlive it.
    return std::string_view(response.body).substr(0, limit);
}

}  // namespace detail

}  // namespace shelvora::oauth
