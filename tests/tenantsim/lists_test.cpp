#include "tenantsim/fixture.hpp"

namespace shelvora::tenantsim::testing {
namespace {

TEST_F(TenantsimTest, BrowsePagesCarryTotalAndRecordsEnvelope) {
    std::set<int64_t> seen;
    for (int page = 1; page <= 4; ++page) {
        auto res = get("/publications/all?per_page=8&page=" + std::to_string(page));
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("X-Total"), "30");
        Json records = body(res)["records"];
        EXPECT_EQ(records.size(), page < 4 ? 8u : 6u);
        for (const auto& r : records)
            seen.insert(r["id"].get<int64_t>());
    }
    EXPECT_EQ(seen.size(), 30u);
    EXPECT_TRUE(body(get("/publications/all?per_page=8&page=5"))["records"].empty());
}

TEST_F(TenantsimTest, PublicationRecordsCarryWhatRenderersAndBackupRead) {
    Json p = body(get("/publications/2"));
    for (const char* key :
         {"id", "title", "publishable_type", "publishable", "authors", "editors", "categories",
          "identifiers", "assets", "cover", "hard_copies", "created_at", "updated_at"})
        EXPECT_TRUE(p.contains(key)) << key;
    ASSERT_FALSE(p["cover"].is_null());  // the first seeded publications have covers
    for (const char* key : {"url", "filename", "size", "content_type"})
        EXPECT_TRUE(p["cover"].contains(key)) << key;
    Json withAsset = body(get("/publications/1"));
    ASSERT_FALSE(withAsset["assets"].empty());
    const Json& asset = withAsset["assets"][0];
    EXPECT_TRUE(asset["checksum"].get<std::string>().starts_with("md5:"));
    EXPECT_GT(asset["size"].get<int64_t>(), 0);
    EXPECT_TRUE(asset["id"].is_string());
}

TEST_F(TenantsimTest, OtherListsAreBareArraysWithTotals) {
    for (const char* path : {"/authorities", "/collections", "/hard_copies",
                             "/hard_copies/locations", "/tasks", "/users"}) {
        auto res = get(std::string(path) + "?per_page=2");
        ASSERT_EQ(res->status, 200) << path;
        Json b = body(res);
        EXPECT_TRUE(b.is_array()) << path;
        EXPECT_LE(b.size(), 2u);
        EXPECT_FALSE(res->get_header_value("X-Total").empty()) << path;
    }
    // The collection list leaves out member ids; a single collection has them.
    Json list = body(get("/collections"));
    EXPECT_FALSE(list[0].contains("publications"));
    EXPECT_TRUE(
        body(get("/collections/" + list[0]["id"].get<std::string>())).contains("publications"));
}

TEST_F(TenantsimTest, SearchFiltersAndTheWindow) {
    auto total = [&](const std::string& query) {
        auto res = get("/publications?" + query);
        EXPECT_EQ(res->status, 200) << query << ": " << res->body.substr(0, 200);
        return std::stoi(res->get_header_value("X-Total"));
    };
    int all = total("per_page=50");
    EXPECT_EQ(all, 30);
    EXPECT_EQ(total("author=(null)"), 3);  // every ninth seeded publication has no author
    EXPECT_EQ(total("assets=with") + total("assets=without"), all);
    EXPECT_EQ(total("year=(null)") + total("year=1900-2100"), all);
    EXPECT_EQ(total("publishable_type=Book"), 3);
    EXPECT_GT(total("doi=10.5555"), 0);
    EXPECT_EQ(total("parent_publication_id=11"), 1);  // publication 14 names 11 as its parent
    for (const char* bad : {"publishable_type=book", "assets=some", "year=soon", "f=yes",
                            "order=newest", "starred_by=ada", "collection_id=(null)"}) {
        auto res = get(std::string("/publications?") + bad);
        EXPECT_EQ(res->status, 422) << bad;
    }
    EXPECT_EQ(get("/publications?collection_id=00000000-0000-4000-8000-000000000000")->status, 404);
    EXPECT_EQ(get("/publications?per_page=50&page=200")->status, 200);
    EXPECT_EQ(get("/publications?per_page=30&page=333")->status, 200);
    auto beyond = get("/publications?per_page=30&page=334");
    EXPECT_EQ(beyond->status, 422);
    EXPECT_EQ(errorCode(beyond), "SearchWindowExceeded");
}

TEST_F(TenantsimTest, CollectionFilterListsItsMembers) {
    Json c = body(get("/collections"))[0];
    Json members = body(get("/collections/" + c["id"].get<std::string>()))["publications"];
    auto res = get("/publications?per_page=50&collection_id=" + c["id"].get<std::string>());
    EXPECT_EQ(res->get_header_value("X-Total"), std::to_string(members.size()));
}

TEST_F(TenantsimTest, AggregationsAnswerBucketsHonouringFilters) {
    auto res = get("/publication-aggregations/publishable_type?per_page=100");
    ASSERT_EQ(res->status, 200);
    Json buckets = body(res);
    int64_t sum = 0;
    for (const auto& b : buckets) {
        EXPECT_TRUE(b["name"].is_string());
        sum += b["doc_count"].get<int64_t>();
    }
    EXPECT_EQ(sum, 30);
    Json books = body(get("/publication-aggregations/publishable_type?publishable_type=Book"));
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0]["name"], "Book");
    EXPECT_EQ(get("/publication-aggregations/Author")->status, 404);
}

TEST_F(TenantsimTest, UserAndTaskFilters) {
    Json admins = body(get("/users?roles%5B%5D=admin"));
    ASSERT_EQ(admins.size(), 1u);
    EXPECT_EQ(admins[0]["email"], "admin@tenantsim.test");
    for (const auto& t : body(get("/tasks?status=closed&per_page=100")))
        EXPECT_TRUE(t["status"] == "done" || t["status"] == "cancelled" ||
                    t["status"] == "ignored");
    EXPECT_EQ(get("/tasks?status=finished")->status, 422);
    EXPECT_EQ(get("/users?roles%5B%5D=owner")->status, 422);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
