/*
 * Checks what the simulator's write routes accept, refuse and change. A test usually sends a write
 * through the fixture's post, patch, del or write helper, then reads the record or a total back to
 * see what was stored. Expected totals and ids rest on the fixture's seed: 30 publications, and
 * records such as publication 1 and task 1. Errors are often compared by code or message as well
 * as by status, since several causes share 422 or 404. BorrowingTest adds a member without staff
 * rights, whose requests go through a client of their own.
 */
#include "tenantsim/fixture.hpp"

namespace shelvora::tenantsim::testing {
namespace {

TEST_F(TenantsimTest, WritesAreValidatedStrictly) {
    struct Case {
        std::string path;
        Json body;
        // The full text of the message, compared for equality. It names the member by its path, so
        // a bad value in the first author is reported as authors[0].orcid.
        std::string message;
    };
    // Brace depth decides the JSON shape: a list of name and value pairs becomes an object, and
    // one more pair of braces around it makes an array holding that object. Dropping a level in
    // the authors row would send an object instead. The row with a null title shows that null for
    // a required member is refused for its type, not reported as missing.
    for (const auto& tc : std::vector<Case>{
             {"/publications", {{"subtitle", "x"}}, "title missing"},
             {"/publications", {{"title", "x"}, {"colour", "red"}}, "unknown key colour"},
             {"/publications", {{"title", 7}}, "title must be a string"},
             {"/publications",
              {{"title", "x"}, {"authors", {{{"name", "A"}, {"orcid", 1}}}}},
              "authors[0].orcid must be a string"},
             {"/publications",
              {{"title", "x"}, {"identifiers", {{{"type", "doi"}}}}},
              "identifiers[0].value missing"},
             {"/publications",
              {{"title", "x"}, {"publishable_type", "book"}},
              "publishable_type: invalid value \"book\" (want one of Article, Book, Miscellaneous, "
              "Patent, Periodical, Proceedings, Report, Standard, Thesis, Unknown)"},
             {"/publications",
              {{"title", "x"}, {"remove_cover", "yes"}},
              "remove_cover must be a boolean"},
             {"/publications",
              {{"title", "x"}, {"parent_publication", {{"id", 999}}}},
              "parent_publication.id: unknown publication 999"},
             {"/publications", {{"title", nullptr}}, "title must be a string"},
             {"/hard_copies", {{"shelfmark", "A 1"}}, "publication_id missing"},
             {"/hard_copies", {{"publication_id", "1"}}, "publication_id must be an integer"},
             {"/collections", {{"description", "d"}}, "name missing"},
             {"/users", {{"email", "x@example.org"}}, "name missing"},
             {"/users",
              {{"email", "x@example.org"}, {"name", "X"}, {"roles", {"owner"}}},
              "roles[0]: invalid value \"owner\" (want one of admin, librarian)"},
         }) {
        auto res = post(tc.path, tc.body);
        EXPECT_EQ(res->status, 422) << tc.body.dump();
        EXPECT_EQ(errorMessage(res), tc.message) << tc.body.dump();
    }
    auto task = patch("/tasks/1", {{"due_date", "tomorrow"}});
    EXPECT_EQ(task->status, 422);
    EXPECT_EQ(errorMessage(task), "due_date must be a date (YYYY-MM-DD)");
}

// A record read from the service and sent back writes its absent optional members as null.
TEST_F(TenantsimTest, NullOptionalMembersCountAsAbsent) {
    auto created =
        post("/publications", {{"title", "From a template"},
                               {"organization", nullptr},
                               {"parent_publication", nullptr},
                               {"cover", nullptr},
                               {"authors", {{{"name", "Null, Ada"}, {"gnd", nullptr}}}}});
    ASSERT_EQ(created->status, 201) << created->body;
    EXPECT_TRUE(body(created)["organization"].is_null());
    EXPECT_TRUE(body(created)["parent_publication"].is_null());
    EXPECT_EQ(body(created)["authors"][0]["name"], "Null, Ada");
    auto updated = patch("/publications/1", {{"subtitle", nullptr}});
    ASSERT_EQ(updated->status, 200) << updated->body;
}

TEST_F(TenantsimTest, RefusedPublicationWriteLeavesNothingBehind) {
    std::string before = get("/authorities?per_page=100")->get_header_value("X-Total");
    // The author is given by name alone and is new, while the cover points to an upload that does
    // not exist. Were the author stored before the cover is checked, the authority total would
    // rise by one although the write was refused.
    auto refused =
        post("/publications", {{"title", "Half"},
                               {"authors", {{{"name", "Brand, New"}}}},
                               {"cover", {{"id", "no-such-upload"}, {"storage", "cache"}}}});
    EXPECT_EQ(refused->status, 422);
    EXPECT_EQ(errorMessage(refused), "cover.id: no uploaded object cache/no-such-upload");
    EXPECT_EQ(get("/authorities?per_page=100")->get_header_value("X-Total"), before);
    EXPECT_EQ(get("/publications/all")->get_header_value("X-Total"), "30");
}

TEST_F(TenantsimTest, IdempotencyKeyReplaysWithoutASecondWrite) {
    std::string payload = Json{{"title", "Once only"}}.dump();
    auto first = write("POST", "/publications", payload, "same-key");
    ASSERT_EQ(first->status, 201);
    // Same key and same payload: the first answer is sent again, byte for byte, with a header
    // marking it as a replay. The total of 31 below is the 30 seeded publications plus one, so the
    // second request stored nothing.
    auto again = write("POST", "/publications", payload, "same-key");
    EXPECT_EQ(again->status, 201);
    EXPECT_EQ(again->body, first->body);
    EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
    EXPECT_EQ(get("/publications/all")->get_header_value("X-Total"), "31");
    // A key is bound to its payload. With another title it is refused instead of replaying an
    // answer that does not fit.
    auto reused = write("POST", "/publications", Json{{"title", "Other"}}.dump(), "same-key");
    EXPECT_EQ(reused->status, 422);
    EXPECT_EQ(errorCode(reused), "IdempotencyKeyReused");
    auto unkeyed = client().Post("/api/v3/publications", auth(), payload, "application/json");
    EXPECT_EQ(unkeyed->status, 400);
    EXPECT_EQ(errorCode(unkeyed), "IdempotencyKeyMissing");
}

TEST_F(TenantsimTest, PublicationLifecycleWithRelations) {
    Json created = body(
        post("/publications",
             {{"title", "Relations"},
              {"authors", {{{"name", "Doe, Jane"}}, {{"name", "Roe, Rick"}}}},
              {"categories", {{{"name", "Physics"}}}},
              {"identifiers",
               {{{"type", "isbn"}, {"value", "978-1"}}, {{"type", "doi"}, {"value", "10.9/z"}}}},
              {"publishable_type", "Standard"},
              {"publishable", {{"kind", "draft"}, {"status", "active"}}},
              {"hard_copies", {{{"location", "Stack 9"}, {"shelfmark", "S 1"}}}}}));
    std::string id = std::to_string(created["id"].get<int64_t>());
    ASSERT_EQ(created["authors"].size(), 2u);
    EXPECT_EQ(created["publishable"]["kind"], "draft");
    EXPECT_TRUE(created["publishable"].contains("id"));
    EXPECT_EQ(created["hard_copies"][0]["location"], "Stack 9");
    std::string author = created["authors"][0]["id"];
    EXPECT_EQ(del("/publications/" + id + "/authors/" + author)->status, 204);
    auto again = del("/publications/" + id + "/authors/" + author);
    EXPECT_EQ(again->status, 404);
    EXPECT_EQ(errorCode(again), "AssociationNotFound");
    std::string category = std::to_string(created["categories"][0]["id"].get<int64_t>());
    EXPECT_EQ(del("/publications/" + id + "/categories/" + category)->status, 204);
    // Value and type have to match the same identifier. The publication has a doi and has the
    // value 978-1, but as an isbn, so this pair finds nothing.
    EXPECT_EQ(del("/publications/" + id + "/identifiers?value=978-1&type=doi")->status, 404);
    EXPECT_EQ(del("/publications/" + id + "/identifiers?value=978-1&type=isbn")->status, 204);
    // With the isbn gone the doi is the one identifier left, so index 0 is certain to be it.
    std::string ident =
        std::to_string(body(get("/publications/" + id))["identifiers"][0]["id"].get<int64_t>());
    EXPECT_EQ(del("/publications/" + id + "/identifiers/" + ident)->status, 204);
    Json after = body(get("/publications/" + id));
    EXPECT_EQ(after["authors"].size(), 1u);
    EXPECT_TRUE(after["categories"].empty());
    EXPECT_TRUE(after["identifiers"].empty());
    Json linked = body(patch("/publications/" + id, {{"parent_publication", {{"id", 1}}}}));
    EXPECT_EQ(linked["parent_publication"]["id"], 1);
    // Publication 1 is now the parent of this one. Making this one the parent of publication 1
    // would close a loop, so it is refused.
    EXPECT_EQ(patch("/publications/1", {{"parent_publication", {{"id", std::stoi(id)}}}})->status,
              422);
    EXPECT_EQ(del("/publications/" + id)->status, 204);
    EXPECT_EQ(get("/publications/" + id)->status, 404);
}

TEST_F(TenantsimTest, CollectionMembership) {
    Json c = body(
        post("/collections", {{"name", "Mine"}, {"publications", {{{"id", 1}}, {{"id", 2}}}}}));
    std::string cid = c["id"];
    EXPECT_EQ(c["publications"].size(), 2u);
    // Adding the same publication twice is not an error: the collection goes from 2 members to 3
    // and stays at 3.
    for (int i = 0; i < 2; ++i) {
        auto add = write("POST", "/collections/" + cid + "/publications/3", "");
        ASSERT_EQ(add->status, 200);
        EXPECT_EQ(body(add)["publications"].size(), 3u);
    }
    EXPECT_EQ(del("/collections/" + cid + "/publications/3")->status, 204);
    auto absent = del("/collections/" + cid + "/publications/3");
    EXPECT_EQ(absent->status, 404);
    EXPECT_EQ(errorCode(absent), "AssociationNotFound");
    // The id has the form of a UUID but belongs to no collection, so the 404 must carry a code
    // other than the one for a missing link.
    auto unknown = del("/collections/00000000-0000-4000-8000-000000000000/publications/3");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_NE(errorCode(unknown), "AssociationNotFound");
    Json cleared = body(patch("/collections/" + cid, {{"publications", Json::array()}}));
    EXPECT_TRUE(cleared["publications"].empty());
    Json renamed = body(patch("/collections/" + cid, {{"name", "Renamed"}}));
    EXPECT_TRUE(renamed["publications"].empty());
}

class BorrowingTest : public TenantsimTest {
  protected:
    // A member with a password, to act as someone without staff rights.
    httplib::Client member() {
        // The user is created first and given a password by a second request, since the id from
        // the first answer is needed for the path. memberId_ is filled in here, so a test must
        // call member() before using it.
        Json user = body(post("/users", {{"email", "member@example.org"}, {"name", "Mem Ber"}}));
        memberId_ = user["id"];
        patch("/users/" + std::to_string(memberId_),
              {{"password", "member-pass"}, {"password_confirmation", "member-pass"}});
        auto c = client();
        c.set_basic_auth("member@example.org", "member-pass");
        return c;
    }
    // Answers the id of the first copy listed as available, or 0 if there is none. The list is
    // fetched anew on each call, so after a loan the next call gives a different copy.
    int64_t lendable() {
        for (const auto& hc : body(get("/hard_copies?availability=true&per_page=100")))
            return hc["id"];
        return 0;
    }
    int64_t memberId_ = 0;
};

TEST_F(BorrowingTest, BorrowAndReturnRules) {
    int64_t id = lendable();
    ASSERT_GT(id, 0);
    std::string path = "/hard_copies/" + std::to_string(id) + "/borrow";
    auto borrowed = write("POST", path, "{}");
    ASSERT_EQ(borrowed->status, 200) << borrowed->body;
    Json loan = body(borrowed)["current_transaction"];
    // The timestamp is written with its offset from UTC and not with a Z, so the end of the string
    // is compared.
    EXPECT_TRUE(loan["borrowing_date"].get<std::string>().ends_with("+02:00"));
    EXPECT_TRUE(loan["return_date"].is_null());
    EXPECT_EQ(loan["borrower"]["email"], "admin@tenantsim.test");
    EXPECT_EQ(errorCode(write("POST", path, "{}")), "AlreadyBorrowed");
    auto returned = del(path);
    ASSERT_EQ(returned->status, 200);
    // The answer to a return still shows the closed loan with its return date. A later read of the
    // copy gives null, as current_transaction then stands for an open loan.
    EXPECT_TRUE(body(returned)["current_transaction"]["return_date"].is_string());
    EXPECT_TRUE(body(get("/hard_copies/" + std::to_string(id)))["current_transaction"].is_null());
    EXPECT_EQ(errorCode(del(path)), "NotBorrowed");

    Json reference = body(post("/hard_copies", {{"publication_id", 1}, {"reference_book", true}}));
    auto refused = write(
        "POST", "/hard_copies/" + std::to_string(reference["id"].get<int64_t>()) + "/borrow", "{}");
    EXPECT_EQ(refused->status, 422);
    EXPECT_EQ(errorCode(refused), "ReferenceBook");
}

TEST_F(BorrowingTest, OnlyStaffBorrowForOthers) {
    auto c = member();
    int64_t id = lendable();
    std::string path = "/api/v3/hard_copies/" + std::to_string(id) + "/borrow";
    // Requests from the member's client bypass the fixture's helpers and so need their keys
    // written out. The keys differ because one key with two payloads would be refused for the
    // reuse.
    auto forAdmin = c.Post(path.c_str(), {{"Idempotency-Key", "m1"}},
                           Json{{"borrower_id", 1}}.dump(), "application/json");
    EXPECT_EQ(forAdmin->status, 403);
    auto forSelf = c.Post(path.c_str(), {{"Idempotency-Key", "m2"}}, "{}", "application/json");
    ASSERT_EQ(forSelf->status, 200);
    EXPECT_EQ(body(forSelf)["current_transaction"]["borrower"]["id"], memberId_);
    // lendable() is asked again, since the first copy is out on loan to the member by now.
    auto byAdminForMember = write("POST", "/hard_copies/" + std::to_string(lendable()) + "/borrow",
                                  Json{{"borrower_id", memberId_}}.dump());
    EXPECT_EQ(byAdminForMember->status, 200);
    EXPECT_EQ(c.Get("/api/v3/users/me")->status, 200);
    EXPECT_EQ(c.Post("/api/v3/users", {{"Idempotency-Key", "m3"}},
                     R"({"email":"a@b.c","name":"A"})", "application/json")
                  ->status,
              403);
}

TEST_F(TenantsimTest, LocationRenameAndMerge) {
    Json locations = body(get("/hard_copies/locations?per_page=100"));
    ASSERT_GE(locations.size(), 2u);
    std::string from = locations[0]["id"], to = locations[1]["id"];
    // Both counts are taken before the merge, as the first location is gone afterwards. With 4 and
    // 7 copies, say, the merged location must report 11.
    int64_t moving = locations[0]["hard_copies_count"], staying = locations[1]["hard_copies_count"];
    Json renamed = body(patch("/hard_copies/locations/" + from, {{"name", "Renamed shelf"}}));
    EXPECT_EQ(renamed["name"], "Renamed shelf");
    EXPECT_EQ(errorCode(patch("/hard_copies/locations/" + from, {{"name", locations[1]["name"]}})),
              "LocationExists");
    // The path names the location that disappears and the body the one that stays, so the answer
    // carries the id of the target.
    Json merged = body(patch("/hard_copies/locations/" + from + "/merge",
                             {{"target_location_name", locations[1]["name"]}}));
    EXPECT_EQ(merged["id"], to);
    EXPECT_EQ(merged["hard_copies_count"], moving + staying);
    EXPECT_EQ(get("/hard_copies/locations/" + from)->status, 404);
    EXPECT_EQ(
        patch("/hard_copies/locations/" + to + "/merge", {{"target_location_name", "Nowhere"}})
            ->status,
        422);
}

TEST_F(TenantsimTest, AuthorityMergeRetargetsPublications) {
    Json pub = body(get("/publications/2"));
    ASSERT_FALSE(pub["authors"].empty());
    std::string source = pub["authors"][0]["id"];
    Json target = body(post("/authorities", {{"name", "Target, Tina"}, {"type", "person"}}));
    auto merged =
        patch("/authorities/" + source + "/merge", {{"target_authority_id", target["id"]}});
    ASSERT_EQ(merged->status, 200);
    EXPECT_EQ(get("/authorities/" + source)->status, 404);
    bool found = false;
    Json after = body(get("/publications/2"));
    for (const auto& a : after["authors"])
        found = found || a["id"] == target["id"];
    EXPECT_TRUE(found);
    // Merging an authority into itself would remove the very record that is to be kept, so it is
    // refused.
    EXPECT_EQ(patch("/authorities/" + target["id"].get<std::string>() + "/merge",
                    {{"target_authority_id", target["id"]}})
                  ->status,
              422);
}

TEST_F(TenantsimTest, TaskCompletion) {
    auto done = patch("/tasks/1", {{"status", "done"}});
    ASSERT_EQ(done->status, 200);
    EXPECT_EQ(body(done)["status"], "done");
    // Read back separately, since the answer to the patch alone would not show that the change was
    // stored.
    EXPECT_EQ(body(get("/tasks/1"))["status"], "done");
    EXPECT_EQ(patch("/tasks/1", {{"status", "finished"}})->status, 422);
    EXPECT_EQ(patch("/tasks/999", {{"status", "done"}})->status, 404);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
