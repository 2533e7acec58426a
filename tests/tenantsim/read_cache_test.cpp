#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tenantsim/fixture.hpp"
#include "tenantsim/read_cache.hpp"

namespace shelvora::tenantsim::testing {
namespace {

// Counts how often the cache had to render.
struct Renders {
    int count = 0;
    auto make(std::string text) {
        return [this, text = std::move(text)] {
            ++count;
            return text;
        };
    }
};

TEST(TextCache, KeepsTextsForOneGenerationAndTheNewestPeriod) {
    TextCache cache;
    Renders renders;
    int record = 0;
    EXPECT_EQ(*cache.get(&record, 1, 5, renders.make("a")), "a");
    EXPECT_EQ(*cache.get(&record, 1, 5, renders.make("other")), "a");
    EXPECT_EQ(renders.count, 1);

    // A request still in an older signing period gets its own text and evicts nothing.
    EXPECT_EQ(*cache.get(&record, 1, 4, renders.make("old")), "old");
    EXPECT_EQ(*cache.get(&record, 1, 5, renders.make("other")), "a");
    EXPECT_EQ(renders.count, 2);

    // A newer period and a new generation both start over.
    EXPECT_EQ(*cache.get(&record, 1, 6, renders.make("b")), "b");
    EXPECT_EQ(*cache.get(&record, 2, 6, renders.make("c")), "c");
    EXPECT_EQ(*cache.get(&record, 2, 6, renders.make("other")), "c");
    EXPECT_EQ(renders.count, 4);
}

TEST(OrderedView, FollowsTheMapFromOneGenerationToTheNext) {
    std::map<int, std::string> map = {{3, "c"}, {1, "a"}};
    OrderedView view(map);
    auto first = view.records(1);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ(*(*first)[0], "a");
    map[2] = "b";
    auto second = view.records(2);
    ASSERT_EQ(second->size(), 3u);
    EXPECT_EQ(*(*second)[1], "b");
    EXPECT_EQ(first->size(), 2u);  // a reader of the old order keeps it whole
}

class CachedListsTest : public TenantsimTest {
  public:
    using TenantsimTest::body;
    using TenantsimTest::get;
};

std::vector<int64_t> Ids(const Json& records) {
    std::vector<int64_t> ids;
    for (const auto& r : records)
        ids.push_back(r["id"].get<int64_t>());
    return ids;
}

Json Browse(CachedListsTest& t) {
    return CachedListsTest::body(t.get("/publications/all?per_page=100"))["records"];
}

const Json* Find(const Json& records, int64_t id) {
    for (const auto& r : records)
        if (r["id"] == id)
            return &r;
    return nullptr;
}

TEST_F(CachedListsTest, EveryWriteShowsInTheNextListPage) {
    // Fill the caches first: each later read must not answer what they held.
    Json before = Browse(*this);
    ASSERT_EQ(before.size(), 30u);
    body(get("/publications?query=zyxwv"));
    body(get("/authorities?per_page=100"));
    body(get("/hard_copies?per_page=100"));

    ASSERT_EQ(patch("/publications/3", {{"title", "Zyxwv retitled"}})->status, 200);
    EXPECT_EQ((*Find(Browse(*this), 3))["title"], "Zyxwv retitled");
    auto found = get("/publications?query=zyxwv");
    EXPECT_EQ(found->get_header_value("X-Total"), "1");
    EXPECT_EQ(Ids(body(found)["records"]), std::vector<int64_t>{3});

    // A change to an authority shows inside the publications that embed it.
    const Json* withAuthor = nullptr;
    for (const auto& r : before)
        if (!r["authors"].empty())
            withAuthor = &r;
    ASSERT_NE(withAuthor, nullptr);
    std::string authority = (*withAuthor)["authors"][0]["id"];
    ASSERT_EQ(patch("/authorities/" + authority, {{"name", "Renamed, Ann"}})->status, 200);
    EXPECT_EQ((*Find(Browse(*this), (*withAuthor)["id"]))["authors"][0]["name"], "Renamed, Ann");
    bool listed = false;
    for (const auto& a : body(get("/authorities?per_page=100")))
        listed = listed || (a["id"] == authority && a["name"] == "Renamed, Ann");
    EXPECT_TRUE(listed);

    // Deleting and creating move the totals and the offsets of later pages.
    ASSERT_EQ(del("/publications/5")->status, 204);
    auto afterDelete = get("/publications/all?per_page=10&page=1");
    EXPECT_EQ(afterDelete->get_header_value("X-Total"), "29");
    EXPECT_EQ(Ids(body(afterDelete)["records"]),
              (std::vector<int64_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
    int64_t created = body(post("/publications", {{"title", "Newest"}}))["id"];
    auto last = get("/publications/all?per_page=10&page=3");
    EXPECT_EQ(last->get_header_value("X-Total"), "30");
    EXPECT_EQ(Ids(body(last)["records"]).back(), created);

    int64_t copy = body(get("/hard_copies?availability=true&per_page=1"))[0]["id"];
    ASSERT_EQ(write("POST", "/hard_copies/" + std::to_string(copy) + "/borrow", "{}")->status, 200);
    bool onLoan = false;
    for (const auto& hc : body(get("/hard_copies?per_page=100")))
        onLoan = onLoan || (hc["id"] == copy && !hc["current_transaction"].is_null());
    EXPECT_TRUE(onLoan);
}

TEST_F(CachedListsTest, FreeTextSearchLooksInNamesIdentifiersAndWithFullTextInFiles) {
    auto ids = [&](const std::string& query) {
        return Ids(body(get("/publications?per_page=50&" + query))["records"]);
    };
    auto has = [](const std::vector<int64_t>& list, int64_t id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    Json withFile = body(get("/publications/1"));
    ASSERT_FALSE(withFile["assets"].empty());
    std::string filename = withFile["assets"][0]["filename"];
    EXPECT_FALSE(has(ids("query=" + filename), 1));
    EXPECT_TRUE(has(ids("f=true&query=" + filename), 1));

    Json p = body(get("/publications/2"));
    ASSERT_FALSE(p["authors"].empty());
    std::string surname = p["authors"][0]["name"].get<std::string>();
    surname = surname.substr(0, surname.find(','));
    std::string identifier = p["identifiers"][0]["value"];
    EXPECT_TRUE(has(ids("query=" + surname), 2)) << surname;
    EXPECT_TRUE(has(ids("query=" + identifier), 2)) << identifier;
    EXPECT_TRUE(has(ids("query=" + surname + "%20" + identifier), 2));
    EXPECT_TRUE(ids("query=" + surname + "%20zyxwv").empty());
}

TEST_F(CachedListsTest, PagesStayWholeWhileWritesRunAlongside) {
    std::atomic<bool> writing = true;
    std::atomic<int> bad = 0;
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            auto c = client();
            for (int i = 0; writing || i < 20; ++i) {
                std::string path = i % 3 == 0   ? "/publications/all?per_page=7&page="
                                   : i % 3 == 1 ? "/publications?query=a&per_page=7&page="
                                                : "/authorities?per_page=5&page=";
                auto res =
                    c.Get(("/api/v3" + path + std::to_string(1 + (i + r) % 5)).c_str(), auth());
                Json page = res ? Json::parse(res->body, nullptr, false) : Json();
                if (!res || res->status != 200 || page.is_discarded())
                    ++bad;
            }
        });
    for (int i = 0; i < 40; ++i) {
        std::string n = std::to_string(i);
        auto res = i % 2 ? patch("/publications/" + std::to_string(1 + i % 30), {{"title", n}})
                         : post("/publications", {{"title", "Concurrent " + n}});
        EXPECT_LT(res->status, 300) << res->body;
    }
    writing = false;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(get("/publications/all")->get_header_value("X-Total"), "50");
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
