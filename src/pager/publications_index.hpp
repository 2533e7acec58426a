#pragma once

#include <string_view>

#include "api/codec.hpp"
#include "api/responses.hpp"
#include "core/context.hpp"
#include "core/result.hpp"
#include "pager/list_page.hpp"

namespace shelvora::pager {

// Decodes an index body into the API's typed index record; failures read
// "decode publications index: <cause>".
core::Result<api::V3PublicationResponseIndex> DecodePublicationIndex(std::string_view body);

// GET /publications with `query`, decoded as the index.
core::Result<api::V3PublicationResponseIndex> PublicationsIndex(const core::Context& ctx,
                                                                const Getter& get,
                                                                const Values& query);

}  // namespace shelvora::pager
