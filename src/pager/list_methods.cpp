/*
 * Forwards the context, getter, path and query of each call unchanged to listPage and adds only a
 * decoder constant. That decoder settles whether the body must be a bare array or an object with
 * "records", and which text prefixes a decode failure. The path is not tied to the record kind, so
 * a caller must pass the path whose body matches the function it picks.
 */
#include "pager/list_methods.hpp"

namespace shelvora::pager {

using Ctx = const core::Context&;

core::Result<RawPage> ListPublications(Ctx ctx, const Getter& get, std::string_view path,
                                       const Values& query) {
    // This decoder alone expects an envelope; the others take a bare array. A top-level array here
    // fails as "decode list response: ...".
    return listPage(ctx, get, path, query, kPublicationsList);
}

core::Result<RawPage> ListPublicationAggregations(Ctx ctx, const Getter& get, std::string_view path,
                                                  const Values& query) {
    return listPage(ctx, get, path, query, kPublicationAggregationsList);
}

core::Result<RawPage> ListAuthorities(Ctx ctx, const Getter& get, std::string_view path,
                                      const Values& query) {
    return listPage(ctx, get, path, query, kAuthoritiesList);
}

core::Result<RawPage> ListCollections(Ctx ctx, const Getter& get, std::string_view path,
                                      const Values& query) {
    return listPage(ctx, get, path, query, kCollectionsList);
}

core::Result<RawPage> ListHardCopies(Ctx ctx, const Getter& get, std::string_view path,
                                     const Values& query) {
    return listPage(ctx, get, path, query, kHardCopiesList);
}

core::Result<RawPage> ListHardCopyLocations(Ctx ctx, const Getter& get, std::string_view path,
                                            const Values& query) {
    return listPage(ctx, get, path, query, kHardCopyLocationsList);
}

core::Result<RawPage> ListTasks(Ctx ctx, const Getter& get, std::string_view path,
                                const Values& query) {
    return listPage(ctx, get, path, query, kTasksList);
}

core::Result<RawPage> ListUsers(Ctx ctx, const Getter& get, std::string_view path,
                                const Values& query) {
    return listPage(ctx, get, path, query, kUsersList);
}

}  // namespace shelvora::pager
