/*
 * Tests the JSON codec of the API records in both directions. The encoding tests compare exact
 * text, so they pin member order as well as which unset members are written or left out. The
 * decoding tests cover unknown members, nulls, wrong kinds and the wording of errors. They use
 * ASSERT checks before dereferencing a result or an optional, since going on after such a failure
 * would read a value that is not there.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/api.hpp"

namespace shelvora::api {
namespace {

// A failed encode is recorded as a test failure with its error text and yields an empty string, so
// the calling test carries on to its own comparison.
template <class R>
std::string encoded(const R& record) {
    auto json = Encode(record);
    EXPECT_TRUE(json) << (json ? "" : json.error().text());
    return json ? json->dump() : "";
}

TEST(Encode, FixedBodies) {
    V3TaskUpdateRequest done;
    done.status = "done";
    // Only the member that was set appears; the unset ones are left out instead of being written
    // as null.
    EXPECT_EQ(encoded(done), R"({"status":"done"})");

    EXPECT_EQ(encoded(BorrowHardCopyJSONBody{}), "{}");
    // A borrower of 0 was still given, so it is sent.
    EXPECT_EQ(encoded(BorrowHardCopyJSONBody{.borrower_id = 0}), R"({"borrower_id":0})");
    EXPECT_EQ(encoded(MergeAuthorityJSONBody{.target_authority_id = "a-7"}),
              R"({"target_authority_id":"a-7"})");
    // A required member has no unset state, so a default record still sends its name, as an empty
    // string.
    EXPECT_EQ(encoded(UpdateHardCopyLocationJSONBody{}), R"({"name":""})");
    EXPECT_EQ(encoded(MergeHardCopyLocationJSONBody{.target_location_name = "B"}),
              R"({"target_location_name":"B"})");
}

// Create requests always carry their required members, whereas update requests have only optional
// ones here and shrink to an empty object, which leaves every field unmentioned.
TEST(Encode, RequiredMembersAreWrittenWithTheirZeroValue) {
    EXPECT_EQ(encoded(V3CollectionCreateRequest{}), R"({"name":""})");
    EXPECT_EQ(encoded(V3CollectionUpdateRequest{}), "{}");
    EXPECT_EQ(encoded(V2HardCopyCreateRequest{}), R"({"publication_id":0})");
    EXPECT_EQ(encoded(V2UserCreateRequest{}), R"({"email":"","name":""})");
    EXPECT_EQ(encoded(V3IdentifierObject{}), R"({"type":"","value":""})");
    EXPECT_EQ(encoded(V3PublicationCreateRequest{}), R"({"title":""})");
    EXPECT_EQ(encoded(V3PublicationUpdateRequest{}), "{}");
    EXPECT_EQ(encoded(V2Error{}), R"({"error":{"code":"","message":""}})");
}

// The title is assigned first but expected last, so the output order cannot come from the order of
// assignment. Nested records follow the same rules for absent and required members as the outer
// one.
TEST(Encode, KeysFollowDeclarationOrderAndNestedRecordsKeepTheirRules) {
    V3PublicationCreateRequest p;
    p.title = "T";
    p.abstract = "A";
    // False is a given value, not an absent one, so the expected text contains it.
    p.remove_cover = false;
    p.authors = std::vector<V2AuthorityRequest>{
        {.alternative_names = std::vector<std::optional<std::string>>{"x", std::nullopt},
         .name = "Ada",
         .type = "person"}};
    p.identifiers = std::vector<V3IdentifierObject>{{.type = "isbn", .value = "123"}};
    // A default parent reference is present, and its required id appears as 0.
    p.parent_publication = V3PublicationParentReference{};
    // The record type is reached through the optional's value_type, which avoids having to name
    // it. Designated initializers must follow declaration order, so metadata comes before storage.
    p.cover = decltype(p.cover)::value_type{.metadata = {{.size = 5}}, .storage = "cache"};
    EXPECT_EQ(encoded(p),
              R"({"abstract":"A","authors":[{"alternative_names":["x",null],"name":"Ada",)"
              R"("type":"person"}],"cover":{"metadata":{"size":5},"storage":"cache"},)"
              R"("identifiers":[{"type":"isbn","value":"123"}],"parent_publication":{"id":0},)"
              R"("remove_cover":false,"title":"T"})");
}

// An unset title is written as null where other unset members, such as id, are dropped. An empty
// title stays "" and is thus distinct from a missing one.
TEST(Encode, ResponseTitleIsTheOneNullableMember) {
    EXPECT_EQ(encoded(V3PublicationResponse{}), R"({"title":null})");
    V3PublicationResponse r;
    r.title = "";
    r.id = 4;
    EXPECT_EQ(encoded(r), R"({"id":4,"title":""})");
}

// The input mixes in members the records do not know, "unknown" and "extra", which must not make
// decoding fail.
TEST(Decode, PublicationsIndexWithAggregations) {
    auto index = DecodeBytes<V3PublicationResponseIndex>(R"({
        "meta": {"aggregations": {"year": [{"doc_count": 3, "name": "2020"}], "author": []},
                 "unknown": 1},
        "records": [{"id": 1, "title": null, "parent_publication": {"id": 2, "title": "P"},
                     "publishable": {"kind": "draft",  "id": "x"}, "extra": [1, 2]}]
    })");
    ASSERT_TRUE(index) << index.error().text();
    ASSERT_TRUE(index->meta && index->meta->aggregations);
    const auto& aggs = *index->meta->aggregations;
    ASSERT_EQ(aggs.size(), 2u);
    // An empty bucket list keeps its entry in the map, so at() finds it instead of throwing.
    EXPECT_TRUE(aggs.at("author").empty());
    ASSERT_EQ(aggs.at("year").size(), 1u);
    EXPECT_EQ(aggs.at("year")[0].doc_count, 3);
    EXPECT_EQ(aggs.at("year")[0].name, "2020");

    ASSERT_TRUE(index->records && index->records->size() == 1);
    const auto& record = (*index->records)[0];
    EXPECT_EQ(record.id, 1);
    // An explicit null title and an abstract that is missing altogether both decode to an empty
    // optional.
    EXPECT_FALSE(record.title);
    EXPECT_FALSE(record.abstract);
    ASSERT_TRUE(record.parent_publication);
    EXPECT_EQ(record.parent_publication->id, 2);
    EXPECT_EQ(record.parent_publication->title, "P");
    ASSERT_TRUE(record.publishable);
    // The two spaces after the comma are deliberate: they survive only if the member's original
    // text is kept, as parsing and dumping it again would normalize them.
    EXPECT_EQ(record.publishable->MarshalJSON(), R"({"kind": "draft",  "id": "x"})");
}

// Encodes, decodes and encodes again; the last comparison catches a member that is lost or gained
// on the way, even one the single checks do not look at.
TEST(Decode, RoundTripKeepsEverySetMember) {
    V3UserUpdateRequest user;
    user.name = "Ann";
    user.roles = std::vector<V3UserUpdateRequestRoles>{"admin", "nobody"};
    user.remove_avatar = true;
    user.avatar = decltype(user.avatar)::value_type{.id = "cache/1"};
    auto json = Encode(user);
    ASSERT_TRUE(json);
    auto back = Decode<V3UserUpdateRequest>(nlohmann::json::parse(json->dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Ann");
    ASSERT_TRUE(back->roles);
    EXPECT_EQ((*back->roles)[1].value, "nobody");
    EXPECT_EQ(back->remove_avatar, true);
    ASSERT_TRUE(back->avatar);
    EXPECT_EQ(back->avatar->id, "cache/1");
    // The email was never set, so it must come back absent and not as an empty string.
    EXPECT_FALSE(back->email);
    EXPECT_EQ(encoded(*back), json->dump());
}

// Each error names the record type and then the path to the member, with array indexes in brackets
// and map keys joined by dots, such as records[0].id or meta.aggregations.year. The number
// 9223372036854775808 is one more than the largest signed 64-bit integer, so it must be refused
// and not wrapped.
TEST(Decode, WrongKindsFailWithTheMemberPath) {
    struct Case {
        std::string_view body;
        std::string_view error;
    };
    const Case cases[] = {
        {R"({"records":[{"id":"7"}]})",
         "decode V3PublicationResponseIndex.records[0].id: want a 64-bit integer, got string"},
        {R"({"records":[{"id":1.5}]})",
         "decode V3PublicationResponseIndex.records[0].id: want a 64-bit integer, got number"},
        {R"({"records":[{"id":9223372036854775808}]})",
         "decode V3PublicationResponseIndex.records[0].id: want a 64-bit integer, got number"},
        {R"({"meta":{"aggregations":{"year":{}}}})",
         "decode V3PublicationResponseIndex.meta.aggregations.year: want an array, got object"},
        {R"([])", "decode V3PublicationResponseIndex: want an object, got array"},
    };
    for (const auto& c : cases) {
        auto decoded = DecodeBytes<V3PublicationResponseIndex>(c.body);
        // The body is printed on failure because the loop itself does not show which case was
        // running. An ASSERT here ends the whole test, so later cases are then not run.
        ASSERT_FALSE(decoded) << c.body;
        EXPECT_EQ(decoded.error().text(), c.error);
    }
    // Text that is not complete JSON fails before any record is decoded, so its error carries no
    // member path.
    auto truncated = DecodeBytes<V3PublicationResponseIndex>(R"({"records":[)");
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().text(), "unexpected end of JSON input");
    // The byte 0xFF never occurs in valid UTF-8. The exact wording is left open; the test only
    // requires that the JSON library's exception tag does not show in it.
    auto notUTF8 = DecodeBytes<V3PublicationResponseIndex>("{\"meta\":\"\xff\"}");
    ASSERT_FALSE(notUTF8);
    EXPECT_THAT(notUTF8.error().text(), ::testing::Not(::testing::HasSubstr("[json.exception")));
}

// A null member leaves an optional absent, a null array element still takes its place as a default
// record, and a null for a plain integer leaves 0.
TEST(Decode, NullsLeaveMembersAbsentOrZero) {
    auto index = DecodeBytes<V3PublicationResponseIndex>(R"({"meta":null,"records":[null]})");
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->meta);
    ASSERT_TRUE(index->records);
    EXPECT_EQ(encoded((*index->records)[0]), R"({"title":null})");
    auto bucket = DecodeBytes<V2PublicationAggregationsBucket>(R"({"doc_count":null})");
    ASSERT_TRUE(bucket);
    EXPECT_EQ(bucket->doc_count, 0);
}

}  // namespace
}  // namespace shelvora::api
