/*
 * Restores a damaged snapshot into an empty tenant and checks that each bad record is reported
 * while the good ones still arrive. SetUp backs up source_ into repo_ and leaves the snapshot's
 * path in dir_; a test then changes files there with put and editPublication, and calls restore to
 * load the result into target_. What happened is read from three places: the returned summary, the
 * text in progress_, and the target's own API. The edits must come before restore, which reads the
 * folder as it then stands.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/layout.hpp"
#include "backup/restore.hpp"
#include "backup/sweep.hpp"
#include "live_fixture.hpp"
#include "upload/uploader.hpp"

namespace shelvora::backup {
namespace {

using namespace testing;

// The eight bytes that open a PNG and 40 of filler: enough to be recognised by content, though not
// a picture that could be decoded. The explicit length takes exactly those eight bytes.
const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p');

// A snapshot of three plain publications, then edited by hand into every awkward case the
// restore must handle.
class RestoreCases : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs with an empty
    // dir_.
    void SetUp() override {
        std::ostringstream progress;
        auto s = Create(background(), source_.api(),
                        source_.createOptions(repo_.path(), progress, "2025-03-07T14:05:09Z"));
        ASSERT_TRUE(s) << s.error().text();
        dir_ = s->SnapshotDir;
    }
    // Replaces a file that is already there and makes missing parent folders. The manifest is not
    // updated, so after a put it no longer describes the folder exactly.
    std::string put(const std::string& rel, std::string_view content) {
        std::filesystem::path file = dir_ + "/" + rel;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        return rel;
    }
    // Rewrites one stored record in place. The layout's path starts with a slash, which substr(1)
    // drops to get the relative form put expects: for id 3, publications/003/3.json.
    void editPublication(std::int64_t id, const std::function<void(Json&)>& edit) {
        std::string rel = Layout{""}.PublicationJSON(id).substr(1);
        Json record = Json::parse(ReadAll(dir_ + "/" + rel));
        edit(record);
        put(rel, record.dump());
    }
    // Returns a value, so it cannot use ASSERT, which needs a void function. A failed restore is
    // recorded by EXPECT and the caller goes on with an empty summary.
    RestoreSummary restore(int formatVersion = 2) {
        upload::Uploader uploader(*target_.plain());
        RestoreOptions options{dir_, formatVersion, &progress_, nullptr, {}};
        auto summary = Restore(background(), target_.api(), uploader, options);
        EXPECT_TRUE(summary) << summary.error().text();
        return summary.value_or(RestoreSummary{});
    }

    LiveTenant source_{
        "publications=3,authorities=2,collections=0,hard-copies=0,users=0,tasks=0,"
        "assets=0,covers=0"};
    LiveTenant target_{"empty"};
    TempDir repo_;
    std::string dir_;
    std::ostringstream progress_;
};

// Failures are compared as an ordered list, so the test also fixes the order of the work:
// publication records, then assets and covers, then parent links, then hard copies.
TEST_F(RestoreCases, EveryRecordThatCannotBeRestoredIsNamedAndTheRestGoesOn) {
    put("publications/001/1a.json", "{}");
    put("publications/999/999.json", "{broken");
    // These two belong to publication 999, whose record is broken just above. Each must be
    // reported as its own failure and not vanish with its owner.
    put("publications/999/999/hard_copies/5.json", R"({"id":5,"shelfmark":"X"})");
    put("publications/999/999/assets/z9/orphan.pdf", "%PDF-1.4 orphan");
    put("publications/001/1/assets/x1/notes.txt", "just text");
    // Neither an upper-case extension nor a missing one rules a file out; notes.txt above is
    // refused because its extension is a different one.
    put("publications/001/1/assets/x2/REPORT.PDF", "%PDF-1.4 upper-case name");
    put("publications/001/1/assets/x3/scan", "%PDF-1.4 no extension");
    // The recorded type contradicts the PNG bytes put below, and the parent, 3, has a higher id
    // than its child, so the link cannot rely on records being created in order of id.
    editPublication(2, [](Json& r) {
        r["cover"] = {{"content_type", "image/gif"}, {"filename", "c.png"}};
        r["parent_publication"] = {{"id", 3}};
    });
    put("publications/002/2/cover/c.png", kPNG);
    // Here the type and the bytes agree on GIF, which cannot be uploaded, and the parent is the
    // broken 999. One publication thus yields two failures and is still created.
    editPublication(3, [](Json& r) {
        r["cover"] = {{"content_type", "image/gif"}};
        r["parent_publication"] = {{"id", 999}};
    });
    put("publications/003/3/cover/anim.gif", "GIF89a" + std::string(40, 'g'));
    Json members = Json::array();
    // 1001 to 1025 are 25 ids that exist nowhere; with publication 1 added below, the collection
    // keeps one real member. The warning spells out the first 20 ids and counts the other 5.
    for (int id = 1001; id <= 1025; ++id)
        members.push_back({{"id", id}});
    members.push_back({{"id", 1}});
    put("collections/abc/xyzabc.json",
        Json{{"id", "xyzabc"}, {"name", "Reading list"}, {"publications", members}}.dump());

    RestoreSummary s = restore();
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> failed;
    for (const Failure& f : s.Failed)
        failed.emplace_back(f.Resource, f.ID, f.File, f.Error);
    // The decoder's own words for the broken record.
    const auto parse999 = s.Failed.size() > 1 ? s.Failed[1].Error : "";
    // The text is taken from the result itself, so the comparison below cannot notice an empty
    // one; this line does.
    EXPECT_FALSE(parse999.empty());
    EXPECT_EQ(failed,
              (std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
                  {"publication", "1a", "publications/001/1a.json",
                   "parse id from filename: strconv.ParseInt: parsing \"1a\": invalid syntax"},
                  {"publication", "999", "publications/999/999.json", parse999},
                  {"asset", "x1", "publications/001/1/assets/x1/notes.txt",
                   "only PDF files are supported (got \"notes.txt\")"},
                  {"asset", "z9", "publications/999/999/assets/z9/orphan.pdf",
                   "owning publication 999 was not restored"},
                  {"cover", "3", "publications/003/3/cover/anim.gif",
                   "unsupported cover content type \"image/gif\" (only image/jpeg, image/png and "
                   "image/webp can be uploaded)"},
                  {"publication", "3", "publications/003/3.json",
                   "parent publication 999 was not restored (missing from the snapshot or its "
                   "create failed)"},
                  {"hard_copy", "5", "publications/999/999/hard_copies/5.json",
                   "owning publication 999 was not restored (see publications/999/999.json)"},
              }));
    // All three count as created, since a refused cover or a missing parent does not undo the
    // publication. The two assets are REPORT.PDF and scan.
    EXPECT_EQ(s.Created.at("publications"), 3);
    EXPECT_EQ(s.Created.at("assets"), 2);
    EXPECT_EQ(s.Created.at("covers"), 1);
    EXPECT_EQ(s.Created.at("collections"), 1);
    ASSERT_FALSE(s.Warnings.empty());
    const Warning& dropped = s.Warnings.back();
    EXPECT_EQ(dropped.Resource, "collection");
    EXPECT_EQ(dropped.ID, "xyzabc");
    EXPECT_EQ(dropped.Error,
              "dropping 25 member(s) whose publication was not restored (1001, 1002, 1003, 1004, "
              "1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, "
              "1018, 1019, 1020, … and 5 more)");

    // The PNG recorded as a GIF went up as what its bytes are; the parent link was set.
    Json two = Json::parse(target_.api().GetPublication(background(), "2").value());
    EXPECT_EQ(two["cover"]["content_type"], "image/png");
    EXPECT_EQ(two["parent_publication"]["id"], 3);
    Json one = Json::parse(target_.api().GetPublication(background(), "1").value());
    std::set<std::string> uploaded;
    for (const Json& a : one["assets"])
        uploaded.insert(a["filename"].get<std::string>());
    // A set, because the order in which the API lists assets does not matter here.
    EXPECT_EQ(uploaded, (std::set<std::string>{"REPORT.PDF", "scan"}));
    EXPECT_NE(
        progress_.str().find("failed to restore asset x1 (publications/001/1/assets/x1/"
                             "notes.txt): only PDF files are supported (got \"notes.txt\")\n"),
        std::string::npos);
}

// Only the version passed to restore makes this a format 1 case; the snapshot itself was made by
// SetUp like the others.
TEST_F(RestoreCases, FormatVersionOneCoversAreSkippedWithOneWarning) {
    for (const char* cover : {"publications/001/1/cover.webp", "publications/002/2/cover.webp",
                              "publications/003/3/cover.webp"})
        put(cover, "RIFF....WEBPVP8 ");
    RestoreSummary s = restore(1);
    EXPECT_TRUE(s.Failed.empty());
    std::vector<Warning> covers;
    // Picks out the cover warnings, so that a warning on another subject would not upset the
    // count.
    for (const Warning& w : s.Warnings) {
        if (w.Resource == "cover")
            covers.push_back(w);
    }
    ASSERT_EQ(covers.size(), 1u);
    // The warning stands for three covers at once, so it has no single id to give.
    EXPECT_EQ(covers[0].ID, "?");
    EXPECT_EQ(covers[0].Error,
              "not restoring 3 cover(s): snapshot format_version 1 stored only the 640px "
              "derivative, which the API does not accept — re-take the backup to capture cover "
              "originals");
    EXPECT_EQ(s.Created.at("covers"), 0);
    EXPECT_EQ(s.Created.at("publications"), 3);
}

// With the record folders gone, a missing folder must be taken as one without records and not as
// an error. The target is then asked directly, to show that it is still empty.
TEST_F(RestoreCases, AnEmptySnapshotRestoresNothing) {
    std::filesystem::remove_all(dir_ + "/publications");
    std::filesystem::remove_all(dir_ + "/authorities");
    RestoreSummary s = restore();
    EXPECT_EQ(s.Created, NewCounts());
    EXPECT_TRUE(s.Failed.empty());
    EXPECT_TRUE(s.Warnings.empty());
    EXPECT_TRUE(CheckEmpty(background(), target_.api()).value().empty());
}

}  // namespace
}  // namespace shelvora::backup
