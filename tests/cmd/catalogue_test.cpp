/*
 * Walks the resource descriptors behind the record commands and checks that their fields agree
 * with each other. A descriptor that lacks one half of a pair still compiles, which is why the
 * pairs are checked at run time.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "api/schema.hpp"
#include "cmd/resources.hpp"

namespace shelvora::cmd {
namespace {

// Listed by hand: a new resource is checked only once it is added here.
std::vector<resource> catalogue() {
    return {publicationsResource(), authoritiesResource(), assetsResource(),
            collectionsResource(),  hardCopiesResource(),  hardCopyLocationsResource(),
            tasksResource(),        usersResource()};
}

// Compares addresses, not contents: a schema passes only if it is the very object that one of the
// AllSchemas() entries returns, so a copy with the same fields fails.
bool isAPISchema(const api::Schema* schema) {
    auto all = api::AllSchemas();
    return std::ranges::any_of(all, [schema](api::SchemaRef ref) { return &ref() == schema; });
}

// A write without its request schema would go out unfiltered, and a schema without its write
// would be dead weight; a list filter that names a partner flag of another command could never
// be satisfied.
TEST(Catalogue, EveryDescriptorIsComplete) {
    for (const resource& res : catalogue()) {
        SCOPED_TRACE(res.name);
        EXPECT_FALSE(res.single.empty());
        EXPECT_NE(res.get, nullptr);
        // Both sides are null tests, so a pair passes when both are set or both are absent.
        EXPECT_EQ(res.create != nullptr, res.createReq != nullptr);
        EXPECT_EQ(res.update != nullptr, res.updateReq != nullptr);
        for (const api::Schema* schema : {res.createReq, res.updateReq}) {
            if (schema != nullptr) {
                EXPECT_TRUE(isAPISchema(schema)) << schema->name;
                EXPECT_TRUE(schema->name.ends_with("Request")) << schema->name;
            }
        }
        EXPECT_FALSE(res.detail.Order.empty());
        if (!res.list)
            continue;
        const listDescriptor& list = *res.list;
        EXPECT_TRUE(list.searchPath.starts_with("/")) << list.searchPath;
        EXPECT_TRUE(list.browsePath.empty() || list.browsePath.starts_with("/"));
        EXPECT_TRUE(list.fetchPage);
        for (const filterFlag& filter : list.filters) {
            SCOPED_TRACE(filter.flag);
            EXPECT_FALSE(filter.param.empty());
            // Holds in both directions: an enum filter without values fails, and so do values on a
            // filter of another kind.
            EXPECT_EQ(filter.kind == filterKind::filterEnum, !filter.enumValues.empty());
            EXPECT_EQ(filter.kind == filterKind::filterPattern, filter.re != nullptr);
            if (!filter.requiresFlag.empty()) {
                EXPECT_TRUE(std::ranges::any_of(list.filters, [&](const filterFlag& other) {
                    return other.flag == filter.requiresFlag;
                }));
            }
        }
    }
}

}  // namespace
}  // namespace shelvora::cmd
