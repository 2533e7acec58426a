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
    ASSERT_TRUE(record->publishable && record->parent_publication);
    EXPECT_EQ(record->publishable->MarshalJSON(), sub);
    EXPECT_EQ(record->parent_publication->publishable->MarshalJSON(), sub);

    auto index =
        DecodeBytes<V3PublicationResponseIndex>(R"({"records":[{}, {"publishable":)" + sub + "}]}");
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ((*index->records)[1].publishable->MarshalJSON(), sub);
}

TEST(Publishable, FromAndMergeReplaceBytesThatAreNotUTF8) {
    V3PublicationResponse_Publishable u;
    ASSERT_TRUE(u.FromV2BookResponse(V2BookResponse{.id = "a\xff"
                                                          "b"}));
    EXPECT_EQ(u.MarshalJSON(),
              "{\"id\":\"a\xef\xbf\xbd"
              "b\"}");
    ASSERT_TRUE(u.MergeV2StandardResponse(V2StandardResponse{.kind = "\xfe"}));
    EXPECT_EQ(u.MarshalJSON(),
              "{\"id\":\"a\xef\xbf\xbd"
              "b\",\"kind\":\"\xef\xbf\xbd\"}");
}

TEST(Publishable, AsReadsAnyVariantFromAnyHeldValue) {
    V3PublicationResponse_Publishable u;
    u.UnmarshalJSON(R"({"id":"0b3b7c1e-8a56-4a64-9f8e-2f4a1d6c2e11","kind":"normal",)"
                    R"("predecessors":["a"],"status":"active"})");
    auto book = u.AsV2BookResponse();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->id, "0b3b7c1e-8a56-4a64-9f8e-2f4a1d6c2e11");
    EXPECT_EQ(Encode(*book)->dump(), R"({"id":"0b3b7c1e-8a56-4a64-9f8e-2f4a1d6c2e11"})");
    auto standard = u.AsV2StandardResponse();
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->kind, "normal");
    EXPECT_EQ(standard->predecessors, std::vector<std::string>{"a"});
    EXPECT_FALSE(standard->successors);

    EXPECT_FALSE(V3PublicationResponse_Publishable{}.AsV2ThesisResponse());
    u.UnmarshalJSON(R"({"id":7})");
    EXPECT_FALSE(u.AsV2ThesisResponse());
}

TEST(Publishable, FromReplacesTheHeldValue) {
    V3PublicationResponse_Publishable u;
    u.UnmarshalJSON(R"({"kind":"draft","x":1})");
    ASSERT_TRUE(u.FromV2ReportResponse(V2ReportResponse{.id = "r"}));
    EXPECT_EQ(u.MarshalJSON(), R"({"id":"r"})");
    ASSERT_TRUE(u.FromV2PatentResponse(V2PatentResponse{}));
    EXPECT_EQ(u.MarshalJSON(), "{}");
}

TEST(Publishable, MergeIntoEmptyUnionStartsFromAnEmptyObject) {
    V3PublicationResponse_Publishable u;
    ASSERT_TRUE(u.MergeV2StandardResponse(V2StandardResponse{.kind = "amendment"}));
    EXPECT_EQ(u.MarshalJSON(), R"({"kind":"amendment"})");
}

TEST(Publishable, MergeKeepsHeldKeysAndOverwritesSharedOnes) {
    V3PublicationResponse_Publishable u;
    u.UnmarshalJSON(R"({"z":{"deep":true},"kind":"draft","id":"old"})");
    ASSERT_TRUE(u.MergeV2StandardResponse(
        V2StandardResponse{.id = "new", .successors = std::vector<std::string>{"s"}}));
    // Re-encoded, so key order is not kept.
    EXPECT_EQ(u.MarshalJSON(),
              R"({"id":"new","kind":"draft","successors":["s"],"z":{"deep":true}})");
}

TEST(Publishable, MergeReportsUnreadableHeldJSONAndKeepsIt) {
    V3PublicationResponse_Publishable u;
    u.UnmarshalJSON("[1,");
    EXPECT_FALSE(u.MergeV2BookResponse(V2BookResponse{.id = "b"}));
    EXPECT_EQ(u.MarshalJSON(), "[1,");
}

TEST(DeepMerge, Rules) {
    struct Case {
        const char* held;
        const char* patch;
        const char* want;
    };
    const Case cases[] = {
        {R"({"a":1})", R"({"b":2})", R"({"a":1,"b":2})"},
        {R"({"a":1})", R"({"a":2})", R"({"a":2})"},
        {R"({"a":{"x":1,"y":1}})", R"({"a":{"y":2,"z":3}})", R"({"a":{"x":1,"y":2,"z":3}})"},
        // A held object is not replaced by a non-object.
        {R"({"a":{"x":1}})", R"({"a":5})", R"({"a":{"x":1}})"},
        {R"({"a":{"x":1}})", R"({"a":null})", R"({"a":{"x":1}})"},
        // A held non-object is replaced, even by an object.
        {R"({"a":[1]})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
        {R"({"a":"s"})", R"({"a":null})", R"({"a":null})"},
        // A patch that is not an object changes nothing.
        {R"({"a":1})", R"([1,2])", R"({"a":1})"},
        {R"({"a":1})", "3", R"({"a":1})"},
        // A held value that is not an object gives way to an object patch.
        {"[1]", R"({"a":1})", R"({"a":1})"},
        {"{}", "{}", "{}"},
    };
    for (const auto& c : cases) {
        auto merged = DeepMerge(nlohmann::json::parse(c.held), nlohmann::json::parse(c.patch));
        EXPECT_EQ(merged.dump(), c.want) << c.held << " + " << c.patch;
    }
}

}  // namespace
}  // namespace shelvora::api
