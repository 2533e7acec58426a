#include <string>

#include <gtest/gtest.h>

#include "api/api.hpp"

namespace shelvora::api {
namespace {

TEST(Publishable, EmptyUnionEncodesAsNull) {
    V3PublicationResponse_Publishable empty;
    EXPECT_EQ(empty.MarshalJSON(), "null");
    V3PublicationResponse record;
    record.publishable = empty;
    auto json = Encode(record);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->dump(), R"({"publishable":null,"title":null})");
}

TEST(Publishable, HoldsBytesVerbatim) {
    V3PublicationResponse_Publishable u;
    u.UnmarshalJSON(R"({ "b": 1,  "a": [ ] })");
    EXPECT_EQ(u.MarshalJSON(), R"({ "b": 1,  "a": [ ] })");
    // Whatever it holds, even bytes that are no JSON at all.
    u.UnmarshalJSON("{oops");
    EXPECT_EQ(u.MarshalJSON(), "{oops");
    V3PublicationResponse record;
    record.publishable = u;
    EXPECT_FALSE(Encode(record));
}

TEST(Publishable, DecodedResponsesHoldTheSubRecordAsReceived) {
    // Key order, spacing, escapes and number spellings all survive, at any depth; of a
    // repeated key the last one counts, as for every other member.
    const std::string sub = R"({ "kind":"dr\u0061ft",  "id":"x", "n":1.0e0 })";
    auto record = DecodeBytes<V3PublicationResponse>(
        R"({"publishable":{"id":"first"}, "parent_publication": {"publishable": )" + sub +
        R"(}, "publishable": )" + sub + "}");
    ASSERT_TRUE(record) << record.error().text();
    ASSERT_TRUE(record->publishable && record->parent_publication &&
                record->parent_publication->publishable);
    EXPECT_EQ(record->publishable->MarshalJSON(), sub);
    EXPECT_EQ(record->parent_publication->publishable->MarshalJSON(), sub);

    auto index =
        DecodeBytes<V3PublicationResponseIndex>(R"({"records":[{}, {"publishable":)" + sub + "}]}");
    ASSERT_TRUE(index) << index.error().text();
    ASSERT_TRUE(index->records);
    ASSERT_EQ(index->records->size(), 2u);
    ASSERT_TRUE((*index->records)[1].publishable);
    EXPECT_EQ((*index->records)[1].publishable->MarshalJSON(), sub);
}

}  // namespace
}  // namespace shelvora::api
