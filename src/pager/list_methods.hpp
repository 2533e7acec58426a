#pragma once

#include <string_view>

#include "pager/list_page.hpp"

namespace shelvora::pager {

// One list method per record kind: listPage with that kind's decoder, so a caller names the
// record kind it reads rather than a body shape.
using ListMethod = core::Result<RawPage> (*)(const core::Context& ctx, const Getter& get,
                                             std::string_view path, const Values& query);

template <const ListDecoder& decoder>
core::Result<RawPage> listWith(const core::Context& ctx, const Getter& get, std::string_view path,
                               const Values& query) {
    return listPage(ctx, get, path, query, decoder);
}

inline constexpr ListMethod ListPublications = &listWith<kPublicationsList>;
inline constexpr ListMethod ListPublicationAggregations = &listWith<kPublicationAggregationsList>;
inline constexpr ListMethod ListAuthorities = &listWith<kAuthoritiesList>;
inline constexpr ListMethod ListCollections = &listWith<kCollectionsList>;
inline constexpr ListMethod ListHardCopies = &listWith<kHardCopiesList>;
inline constexpr ListMethod ListHardCopyLocations = &listWith<kHardCopyLocationsList>;
inline constexpr ListMethod ListTasks = &listWith<kTasksList>;
inline constexpr ListMethod ListUsers = &listWith<kUsersList>;

}  // namespace shelvora::pager
