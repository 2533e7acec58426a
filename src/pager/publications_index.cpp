/*
 * Fetches the publications listing and decodes the whole body into a typed index instead of
 * splitting it into raw records. The decoding stands apart from the request, so a body obtained
 * elsewhere can go through it too.
 */
#include "pager/publications_index.hpp"

#include "apierr/apierr.hpp"
#include "client/paths.hpp"

namespace shelvora::pager {

core::Result<api::V3PublicationResponseIndex> DecodePublicationIndex(std::string_view body) {
    auto index = api::DecodeBytes<api::V3PublicationResponseIndex>(body);
    if (!index)
        return core::Fail(core::Wrap("decode publications index", index.error()));
    return index;
}

core::Result<api::V3PublicationResponseIndex> PublicationsIndex(const core::Context& ctx,
                                                                const Getter& get,
                                                                const Values& query) {
    auto response = get(ctx, client::paths::Publications, query);
    if (!response)
        return core::Fail(response.error());
    // The API error comes before the body check, so it wins when an error answer also has an
    // unreadable body.
    if (auto apiErr = apierr::FromResponse(*response))
        return core::Fail(*apiErr);
    const http::Response& answer = *response;
    if (answer.bodyError)
        return core::Fail(core::Wrap("read response body", *answer.bodyError));
    return DecodePublicationIndex(answer.body);
}

}  // namespace shelvora::pager
