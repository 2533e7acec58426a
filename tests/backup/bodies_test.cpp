/*
 * Checks the functions that turn a stored record's JSON text into the body of a create request,
 * along with the upload body builders and two small helpers. The mappers return a result that is
 * tested before it is read, and their bodies are parsed again before comparison, so member order
 * does not count there. The upload bodies are compared as raw text. Ids from the source account
 * never go out as they were: a parent's old id is handed back beside the body, and collection
 * members are translated through an old-to-new map.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/restore_bodies.hpp"
#include "backup/restore_state.hpp"
#include "upload/attach_body.hpp"

namespace shelvora::backup {
namespace {

using Json = nlohmann::json;

TEST(RestoreBodies, AuthorityLosesWhatTheTargetAssigns) {
    // The made-up member "unknown" must vanish along with the id, which shows that the mapper does
    // not pass on members it has no rule for.
    auto body = MapAuthorityCreate(
        R"({"id":"a1","name":"Okafor, Amara","type":"person","quality_checked_at":"2024-01-02T00:00:00Z",
            "created_at":"x","updated_at":"y","unknown":1})");
    ASSERT_TRUE(body) << body.error().text();
    Json b = Json::parse(*body);
    EXPECT_FALSE(b.contains("id"));
    EXPECT_FALSE(b.contains("quality_checked_at"));
    EXPECT_FALSE(b.contains("unknown"));
    EXPECT_EQ(b["name"], "Okafor, Amara");
}

TEST(RestoreBodies, PublicationKeepsItsParentForLaterAndDropsSourceIDs) {
    auto made = MapPublicationCreate(R"({
        "id": 14, "title": "T", "publishable_type": "Book", "repository_id": 1,
        "parent_publication": {"id": 11, "title": "P"},
        "cover": {"url": "u", "filename": "c.png", "size": 3, "content_type": "image/png"},
        "cover_image": "u", "assets": [{"id": "a"}], "hard_copies": [{"id": 1}],
        "authors": [{"id": "x", "name": "Okafor, Amara", "type": "person"}],
        "publishable": {"id": "p1"}, "categories": [{"id": 3}]})");
    ASSERT_TRUE(made) << made.error().text();
    // The body no longer mentions the parent, so this returned id, 11, is what remains for linking
    // the two records afterwards.
    EXPECT_EQ(made->parentOldID, 11);
    // Nine members leave the body, but just these two are reported. The one category holds nothing
    // except its id 3, whereas the author below loses the id and still has a name and type to
    // send. The report is in alphabetical order, not in input order.
    EXPECT_EQ(made->droppedRelations, (std::vector<std::string>{"categories", "publishable"}));
    Json b = Json::parse(made->body);
    for (const char* gone : {"id", "repository_id", "parent_publication", "cover", "cover_image",
                             "assets", "hard_copies", "publishable", "categories"})
        EXPECT_FALSE(b.contains(gone)) << gone;
    EXPECT_EQ(b["authors"], Json::parse(R"([{"name":"Okafor, Amara","type":"person"}])"));

    // A parent is taken only from an object with a numeric id.
    for (const char* record : {R"({"title":"T","parent_publication":null})",
                               R"({"title":"T","parent_publication":{"id":"11"}})",
                               R"({"title":"T","parent_publication":11})"})
        EXPECT_FALSE(MapPublicationCreate(record).value().parentOldID) << record;
    EXPECT_FALSE(MapPublicationCreate("[1]"));
}

TEST(RestoreBodies, HardCopyPointsAtTheNewPublication) {
    auto body = MapHardCopyCreate(
        R"({"id":5,"uuid":"u","current_transaction":{"id":1},"shelfmark":"QA 1","reference_book":true,"location":"Hall"})",
        42);
    ASSERT_TRUE(body) << body.error().text();
    Json b = Json::parse(*body);
    EXPECT_EQ(b["publication_id"], 42);
    EXPECT_EQ(b["shelfmark"], "QA 1");
    for (const char* gone : {"id", "uuid", "current_transaction"})
        EXPECT_FALSE(b.contains(gone)) << gone;
}

TEST(RestoreBodies, CollectionMembersAreRewrittenThroughTheIDMap) {
    idMap ids{{1, 101}, {2, 102}};
    auto made = MapCollectionCreate(
        R"({"id":"c","name":"N","publications":[{"id":2},{"id":7},{"id":1,"title":"t"},"odd",{"id":"9"}]})",
        ids);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(Json::parse(made->body),
              Json::parse(R"({"name":"N","publications":[{"id":102},{"id":101}]})"));
    // Traced in input order: 2 becomes 102, 7 is not in the map, 1 becomes 101 and loses its
    // title, "odd" has no id and is listed as "?", and the string id "9" is listed by its text.
    EXPECT_EQ(made->droppedMembers, (std::vector<std::string>{"7", "?", "9"}));

    // When no member can be mapped, the publications key is left out entirely instead of being
    // sent as an empty array.
    auto none = MapCollectionCreate(R"({"name":"N","publications":[{"id":7}]})", ids).value();
    EXPECT_EQ(Json::parse(none.body), Json::parse(R"({"name":"N"})"));
    auto absent = MapCollectionCreate(R"({"name":"N"})", ids).value();
    EXPECT_TRUE(absent.droppedMembers.empty());
}

TEST(RestoreBodies, UploadBodiesKeepTheirMemberOrder) {
    // Parsing would hide the member order, hence the exact strings. The asset builder is given no
    // MIME type and still writes application/pdf for paper.pdf, while the cover builder writes the
    // type it is passed.
    EXPECT_EQ(
        upload::BuildAssetCreateBody(42, "abc", 1234, "paper.pdf"),
        R"({"publication_id":42,"file":{"id":"abc","storage":"cache","metadata":{"size":1234,"filename":"paper.pdf","mime_type":"application/pdf"}}})");
    EXPECT_EQ(
        upload::BuildCoverAttachBody("abc", 12, "c.png", "image/png"),
        R"({"cover":{"id":"abc","storage":"cache","metadata":{"size":12,"filename":"c.png","mime_type":"image/png"}}})");
}

TEST(RestoreBodies, SniffingAndCappedLists) {
    const std::pair<std::string, std::string> heads[] = {
        {std::string("\xFF\xD8\xFF\xE0", 4) + std::string(8, 'x'), "image/jpeg"},
        {std::string("\x89PNG\r\n\x1A\n", 8) + "xxxx", "image/png"},
        {"RIFF1234WEBP", "image/webp"},
        {"RIFF1234WAVE", ""},
        {std::string("\x89PNG\r\n\x1A\n", 8), ""},  // fewer than 12 bytes sniff nothing
        {"GIF89a......", ""},
    };
    for (const auto& [head, type] : heads)
        EXPECT_EQ(sniffImageMIME(head), type);

    std::vector<std::string> items;
    for (int i = 1; i <= 3; ++i)
        items.push_back(std::to_string(i));
    // The cap counts the items shown. A list exactly as long as the cap gets no tail; with three
    // items and a cap of 2, one is left over.
    EXPECT_EQ(joinCapped(items, 3), "1, 2, 3");
    EXPECT_EQ(joinCapped(items, 2), "1, 2, … and 1 more");
}

}  // namespace
}  // namespace shelvora::backup
