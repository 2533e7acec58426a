#pragma once

#include <string_view>

#include "pager/list_page.hpp"

namespace shelvora::pager {

// One list method per record kind: listPage with that kind's decoder, so a caller names the
// record kind it reads rather than a body shape.
using ListMethod = core::Result<RawPage> (*)(const core::Context& ctx, const Getter& get,
                                             std::string_view path, const Values& query);

core::Result<RawPage> ListPublications(const core::Context& ctx, const Getter& get,
                                       std::string_view path, const Values& query);
core::Result<RawPage> ListPublicationAggregations(const core::Context& ctx, const Getter& get,
                                                  std::string_view path, const Values& query);
core::Result<RawPage> ListAuthorities(const core::Context& ctx, const Getter& get,
                                      std::string_view path, const Values& query);
core::Result<RawPage> ListCollections(const core::Context& ctx, const Getter& get,
                                      std::string_view path, const Values& query);
core::Result<RawPage> ListHardCopies(const core::Context& ctx, const Getter& get,
                                     std::string_view path, const Values& query);
core::Result<RawPage> ListHardCopyLocations(const core::Context& ctx, const Getter& get,
                                            std::string_view path, const Values& query);
core::Result<RawPage> ListTasks(const core::Context& ctx, const Getter& get, std::string_view path,
                                const Values& query);
core::Result<RawPage> ListUsers(const core::Context& ctx, const Getter& get, std::string_view path,
                                const Values& query);

}  // namespace shelvora::pager
