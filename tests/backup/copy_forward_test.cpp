/*
 * Exercises how a sweep gets one file into a new snapshot: by copying it from the previous
 * snapshot or by downloading it. A fixture supplies a temporary repository, stubbed API and
 * storage transports and a sweep whose manifest lists a single earlier file. The tests then check
 * the choice itself, the fall back to a download when the earlier file is missing or altered, the
 * second attempt with a fresh URL after a 403, and the comparison of MD5 sums. Warnings are read
 * back from the progress stream that the fixture shares with the sweep.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>

#include "backup/sweep_state.hpp"
#include "platform/digest.hpp"
#include "support/stub_transport.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testsupport::MakeResponse;
using testsupport::StubTransport;

const core::Context& ctx() {
    static const core::Context background = core::Context::Background();
    return background;
}

std::string sha256Of(std::string_view bytes) {
    platform::Digests d(platform::Digests::With::SHA256);
    d.update(bytes);
    return d.finish().sha256;
}
std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string md5Of(std::string_view bytes) {
    platform::Digests d(platform::Digests::With::MD5);
    d.update(bytes);
    return d.finish().md5;
}

// Answers 200 by pushing the body into the request's own sink, not by placing it in the response.
// An error from the sink becomes the transport's error, so a failed write is not mistaken for a
// finished download.
testsupport::StubHandler streamed(std::string body) {
    return [body = std::move(body)](http::Request& r) -> core::Result<http::Response> {
        if (auto taken = r.sink(body); !taken)
            return core::Fail(taken.error());
        return MakeResponse(200);
    };
}

constexpr std::string_view kKey = "publications/001/1/assets/a1/paper.pdf";
// The two texts differ in length as well as content, 22 bytes against 23, so a test can tell by
// either which one it received.
constexpr std::string_view kOld = "old bytes of the paper";
constexpr std::string_view kNew = "new bytes of the paper!";

// A previous snapshot holding one file under kKey, a sweep over it and the transports behind.
struct copyFixture {
    // Declaration order matters here: client and store are initialised from api and storage, so
    // the transports have to be declared above them.
    TempDir repo;
    std::shared_ptr<StubTransport> api = std::make_shared<StubTransport>();
    std::shared_ptr<StubTransport> storage = std::make_shared<StubTransport>();
    std::ostringstream progress;
    client::Client client = client::Client::New([this] {
                                client::Options o;
                                o.BaseURL = "http://lib.test/api/v3";
                                o.Platform = api;
                                // Without retries a scripted error reaches the test at once, and
                                // no second request is made behind its back.
                                o.MaxRetries = client::kNoRetries;
                                return o;
                            }())
                                .value();
    // The wait function returns immediately, so any pause the store asks for costs the test no
    // time.
    FileStore store{
        storage, platform::RealFileSystem(),
        [](const core::Context&, std::chrono::milliseconds) -> core::Status { return {}; }};

    // Always writes the old bytes to the previous snapshot, whatever the manifest entry says about
    // them, so a test may pass an entry that is empty or lacks an MD5. The sweep receives a
    // pointer to progress, so the fixture has to outlive it.
    sweepState sweep(FileEntry previous, bool full = false) {
        repo.write("prev/" + std::string(kKey), kOld);
        Manifest m;
        m.Files[std::string(kKey)] = std::move(previous);
        return sweepState(client, store, Layout{repo / "new"}, m, repo / "prev", full, &progress);
    }
    std::string destination() const { return repo / ("new/" + std::string(kKey)); }
};

TEST(CopyForward, DecidesBetweenCopyAndDownload) {
    const std::string oldSHA = sha256Of(kOld);
    const std::int64_t oldSize = static_cast<std::int64_t>(kOld.size());
    // previous is what the old manifest recorded, while size and apiMD5 stand for what upstream
    // reports now; nullopt and the empty string mean that it reports nothing.
    struct decision {
        const char* name;
        FileEntry previous;
        std::optional<std::int64_t> size;
        std::string apiMD5;
        bool full;
        bool reused;
        std::string md5;  // what the result carries
    };
    // An MD5 from the API outranks the size: the second case is reused although its size is 1 and
    // not 22. If the manifest has no MD5, the old file's own sum is compared, so the fourth case
    // is reused despite size 99 and its result gains the MD5. With no MD5 from the API the size
    // decides, 23 against 22 forcing a download, and an unknown size counts as no evidence of
    // change. The full flag downloads even when everything matches.
    const decision cases[] = {
        {"same md5",
         {oldSHA, oldSize, md5Of(kOld)},
         oldSize,
         md5Of(kOld),
         false,
         true,
         md5Of(kOld)},
        {"md5 compared without case",
         {oldSHA, oldSize, md5Of(kOld)},
         1,
         upper(md5Of(kOld)),
         false,
         true,
         md5Of(kOld)},
        {"other md5 upstream",
         {oldSHA, oldSize, md5Of(kOld)},
         oldSize,
         md5Of(kNew),
         false,
         false,
         md5Of(kNew)},
        {"md5 backfilled from the old file",
         {oldSHA, oldSize, ""},
         99,
         md5Of(kOld),
         false,
         true,
         md5Of(kOld)},
        {"same size, no md5", {oldSHA, oldSize, ""}, oldSize, "", false, true, ""},
        {"other size, no md5", {oldSHA, oldSize, ""}, oldSize + 1, "", false, false, md5Of(kNew)},
        {"size unknown", {oldSHA, oldSize, ""}, std::nullopt, "", false, true, ""},
        {"--full", {oldSHA, oldSize, md5Of(kOld)}, oldSize, md5Of(kOld), true, false, md5Of(kNew)},
    };
    for (const decision& c : cases) {
        SCOPED_TRACE(c.name);
        copyFixture f;
        // Storage is scripted just for the cases that should download, so a reuse case that went
        // to the network would find no handler for its request.
        if (!c.reused)
            f.storage->on("GET", "/f").handle(streamed(std::string(kNew)));
        sweepState sweep = f.sweep(c.previous, c.full);
        auto got = sweep.copyForwardOrDownload(ctx(), "http://storage.test/f", f.destination(),
                                               std::string(kKey), c.size, c.apiMD5);
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(got->Reused, c.reused);
        EXPECT_EQ(ReadAll(f.destination()), c.reused ? kOld : kNew);
        EXPECT_EQ(got->MD5, c.md5);
        // Neither outcome is a warning in itself; a changed file is downloaded silently.
        EXPECT_EQ(f.progress.str(), "");
    }
}

TEST(CopyForward, APreviousFileThatFailsVerificationIsDownloadedAgainWithAWarning) {
    const std::string oldSHA = sha256Of(kOld);
    const std::int64_t oldSize = static_cast<std::int64_t>(kOld.size());
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "altered");
        copyFixture f;
        f.storage->on("GET", "/f").handle(streamed(std::string(kNew)));
        sweepState sweep = f.sweep({oldSHA, oldSize, ""});
        const std::string previousFile = f.repo / ("prev/" + std::string(kKey));
        // Same length as the original, 22 bytes, so the size check cannot notice the change and
        // the SHA-256 has to.
        const std::string altered = "OLD BYTES OF THE PAPER";
        // This has to come after f.sweep, which writes the intact file; done earlier, the damage
        // would be overwritten.
        if (deleted)
            std::filesystem::remove(previousFile);
        else
            f.repo.write("prev/" + std::string(kKey), altered);
        // Equal size and no MD5 would normally lead to reuse, as in the "same size, no md5" case
        // above, so the copy is attempted first and the download happens because it fails.
        auto got = sweep.copyForwardOrDownload(ctx(), "http://storage.test/f", f.destination(),
                                               std::string(kKey), oldSize, "");
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_FALSE(got->Reused);
        // A missing file shows the plain open error. An altered one shows the first eight hex
        // digits of each hash followed by the size, which is 22 on both sides.
        const std::string cause = deleted ? "open " + previousFile + ": no such file or directory"
                                          : "copy-forward verification failed for " + previousFile +
                                                " (have " + sha256Of(altered).substr(0, 8) +
                                                "/22, want " + oldSHA.substr(0, 8) + "/22)";
        EXPECT_EQ(f.progress.str(),
                  "warning: snapshot " + std::string(kKey) +
                      ": previous snapshot copy failed verification, re-downloading: " + cause +
                      "\n");
        // The warning is kept in the sweep's tallies as well as printed, so it can be reported
        // after the run.
        auto tallies = sweep.snapshot();
        ASSERT_EQ(tallies.warnings.size(), 1u);
        EXPECT_EQ(tallies.warnings[0].Resource, "snapshot");
    }
}

TEST(CopyForward, A403IsRefreshedOnceFromTheRereadPublication) {
    // The manifest has an entry for kKey and none for this key, so there is nothing to copy
    // forward and each block below goes straight to a download.
    const std::string destination = "publications/007/7/assets/a1/paper.pdf";
    {
        copyFixture f;
        f.storage->on("GET", "/old?sig=1").reply(403, "<Error>AccessDenied</Error>");
        f.api->on("GET", "/api/v3/publications/7")
            .reply(200, R"({"id":7,"assets":[{"id":"a1","url":"http://storage.test/fresh"}]})");
        f.storage->on("GET", "/fresh").handle(streamed("fresh bytes"));
        sweepState sweep = f.sweep({});
        // The last argument is called to obtain a new URL once the first has been refused. Here it
        // reads publication 7 again and picks asset a1 by its id, which leads to /fresh.
        auto got = sweep.obtainFile(
            ctx(), "http://storage.test/old?sig=1", f.repo / destination, destination, std::nullopt,
            "", [&](const core::Context& c) { return refetchAssetURL(c, f.client, 7, "a1"); });
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(ReadAll(f.repo / destination), "fresh bytes");
    }
    {
        copyFixture f;
        f.storage->on("GET", "/old?sig=1").reply(403);
        // The second read succeeds but no longer lists a1, so there is no URL to try again with.
        f.api->on("GET", "/api/v3/publications/7").reply(200, R"({"id":7,"assets":[]})");
        sweepState sweep = f.sweep({});
        auto got = sweep.obtainFile(
            ctx(), "http://storage.test/old?sig=1", f.repo / destination, destination, std::nullopt,
            "", [&](const core::Context& c) { return refetchAssetURL(c, f.client, 7, "a1"); });
        ASSERT_FALSE(got);
        // Both errors are joined, the refused download first. The query string ?sig=1 is cut from
        // the URL, which keeps the signature out of the message.
        EXPECT_EQ(got.error().text(),
                  "download http://storage.test/old: status 403; refetch for fresh URL also "
                  "failed: asset a1 not found on re-fetch");
    }
    {
        // A cover that is gone by now leaves the first error standing.
        copyFixture f;
        f.storage->on("GET", "/old").reply(403);
        f.api->on("GET", "/api/v3/publications/7").reply(200, R"({"id":7,"cover":null})");
        sweepState sweep = f.sweep({});
        auto got = sweep.obtainFile(
            ctx(), "http://storage.test/old", f.repo / destination, destination, std::nullopt, "",
            [&](const core::Context& c) { return refetchCoverURL(c, f.client, 7); });
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), "download http://storage.test/old: status 403");
    }
}

TEST(CopyForward, MD5Confirmation) {
    copyFixture f;
    sweepState sweep = f.sweep({});
    // The second argument is the hash of the bytes and the third is the API's claim. They are
    // compared without regard to case, and a match returns the API's spelling.
    EXPECT_EQ(sweep.verifiedMD5("a1", "abc", "ABC"), "ABC");
    // If either side is empty there is nothing to confirm: the result is empty, and no warning is
    // printed.
    EXPECT_EQ(sweep.verifiedMD5("a1", "abc", ""), "");
    EXPECT_EQ(sweep.verifiedMD5("a1", "", "abc"), "");
    EXPECT_EQ(f.progress.str(), "");
    // A real mismatch also gives an empty result, so the doubtful sum is not passed on, but this
    // time it is reported.
    EXPECT_EQ(sweep.verifiedMD5("a1", "abc", "def"), "");
    EXPECT_EQ(f.progress.str(),
              "warning: asset a1: checksum mismatch: API reports md5 def, the downloaded bytes "
              "hash to abc\n");
}

TEST(CopyForward, PublicationViewAndCoverNames) {
    // A null size is accepted and stays unset, and members the view does not know, such as title
    // and extra, are ignored.
    auto p = decodePublication(
        R"({"id":5,"title":"x","cover":{"url":"u","filename":"f.png","size":null,"content_type":"image/png"},
            "assets":[{"id":"a","filename":"p.pdf","size":12,"url":"v","checksum":"md5:00","extra":1}]})");
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->id, 5);
    ASSERT_TRUE(p->cover);
    EXPECT_FALSE(p->cover->size);
    ASSERT_EQ(p->assets.size(), 1u);
    EXPECT_EQ(p->assets[0].size, 12);
    EXPECT_FALSE(decodePublication(R"({"id":5,"cover":null,"assets":null})").value().cover);
    // Null is tolerated for cover and assets, but a value of the wrong type is an error: a string
    // id, an array as cover, an object as assets, a string as size. So are a top-level array and
    // truncated text.
    for (const char* bad : {R"({"id":"5"})", R"({"id":5,"cover":[]})", R"({"id":5,"assets":{}})",
                            R"({"id":5,"assets":[{"size":"big"}]})", "[]", "{"})
        EXPECT_FALSE(decodePublication(bad)) << bad;

    // Parameters after the semicolon, letter case and surrounding spaces do not affect the match.
    // A type without a known extension, such as image/gif, gives the bare name.
    const std::pair<const char*, const char*> names[] = {{"image/png", "cover.png"},
                                                         {"IMAGE/JPEG; q=0.9", "cover.jpg"},
                                                         {" image/webp ", "cover.webp"},
                                                         {"image/gif", "cover"},
                                                         {"", "cover"}};
    for (auto [type, name] : names)
        EXPECT_EQ(genericCoverName(type), name) << type;
}

}  // namespace
}  // namespace shelvora::backup
