/*
 * Checks how downloads and verified copies put files in place: what is retried, which errors come
 * back, and what is left on disk afterwards. A test queues answers on a stub transport, runs
 * Download through a store built by storeFixture, then looks at the result, the recorded requests
 * and pauses, and the real temporary folder. Failures of the disk come from a FaultyFileSystem
 * passed in place of the real one. CopyVerified and the small helpers are called directly, without
 * a transport.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/file_store.hpp"
#include "platform/digest.hpp"
#include "support/faulty_file_system.hpp"
#include "support/stub_transport.hpp"
#include "temp_dir.hpp"

namespace shelvora::backup {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testsupport::MakeResponse;
using testsupport::StubTransport;
namespace fs = std::filesystem;

// The context is built on the first call and lives until the program ends, so the returned
// reference stays valid in every test.
const core::Context& ctx() {
    static const core::Context background = core::Context::Background();
    return background;
}

// A 200 answer whose body reaches the request's sink in small pieces, as a transfer would.
testsupport::StubHandler streamed(std::string body) {
    return [body = std::move(body)](http::Request& r) -> core::Result<http::Response> {
        // A body of 52 bytes arrives as seven pieces of 7 and a last one of 3. An empty body never
        // calls the sink.
        for (std::size_t at = 0; at < body.size(); at += 7) {
            // When the sink refuses a piece, the answer still has status 200 and carries the cause
            // in bodyError. This is how a failed write during a transfer gets back to the store.
            if (auto taken = r.sink(std::string_view(body).substr(at, 7)); !taken) {
                auto response = MakeResponse(200);
                response.bodyError = taken.error();
                return response;
            }
        }
        return MakeResponse(200);
    };
}

// One test's stub, recorded pauses and folder. The stub is shared with the store, so the test can
// still read its requests after the download.
struct storeFixture {
    std::shared_ptr<StubTransport> stub = std::make_shared<StubTransport>();
    std::vector<std::chrono::milliseconds> waits;
    TempDir dir;

    // The wait callback notes the pause the store asked for and then waits zero milliseconds, so
    // backoff can be compared without sleeping while a cancelled context still ends the wait. It
    // captures this, so the fixture must outlive the store.
    FileStore store(platform::FileSystem& fs = platform::RealFileSystem()) {
        return FileStore(stub, fs, [this](const core::Context& c, std::chrono::milliseconds d) {
            waits.push_back(d);
            return realWait(c, std::chrono::milliseconds(0));
        });
    }
    std::string destination() const { return dir / "pub/assets/a1/paper.pdf"; }
    // Nothing but the destination, if anything, was left in its folder.
    void expectNoLeftovers() const {
        // A download may fail before its folder exists. That counts as no leftovers, and
        // directory_iterator would throw on the missing path.
        if (!fs::exists(dir / "pub/assets/a1"))
            return;
        for (const auto& entry : fs::directory_iterator(dir / "pub/assets/a1"))
            EXPECT_EQ(entry.path().string(), destination());
    }
};

// Hashes the whole text in one update, whereas the store receives a body in pieces, so equal
// digests also show that the split does not matter.
std::string hexOf(std::string_view bytes, platform::Digests::With which) {
    platform::Digests d(which);
    d.update(bytes);
    auto hex = d.finish();
    return which == platform::Digests::With::MD5 ? hex.md5 : hex.sha256;
}

TEST(FileStore, StreamsADownloadIntoPlaceWithBothDigests) {
    storeFixture f;
    const std::string body = "%PDF-1.7 some bytes of a paper that arrive in pieces";
    f.stub->on("GET", "/f.pdf?sig=secret").handle(streamed(body));
    auto got = f.store().Download(ctx(), "http://storage.test/f.pdf?sig=secret", f.destination());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(ReadAll(f.destination()), body);
    EXPECT_EQ(got->SHA256, hexOf(body, platform::Digests::With::SHA256));
    EXPECT_EQ(got->MD5, hexOf(body, platform::Digests::With::MD5));
    EXPECT_EQ(got->Size, static_cast<std::int64_t>(body.size()));
    EXPECT_FALSE(got->Reused);
    // Masking with perms::all leaves the nine read, write and execute bits, so a set-group-ID bit
    // inherited from the parent folder cannot upset the comparison. The file must be 0600.
    EXPECT_EQ(fs::status(f.destination()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The test did not create this folder, so its 0700 mode comes from the download itself.
    EXPECT_EQ(fs::status(f.dir / "pub/assets").permissions() & fs::perms::all,
              fs::perms::owner_all);
    f.expectNoLeftovers();
    // No API credential travels with a download.
    EXPECT_FALSE(f.stub->requests()[0].headers.has("Authorization"));
}

TEST(FileStore, RetriesOnlyWhatMaySucceedLater) {
    struct retryCase {
        const char* name;
        std::vector<int> statuses;  // 200 ends the conversation
        std::size_t attempts;
        std::vector<std::chrono::milliseconds> waits;
        std::string error;  // empty: success
    };
    using std::chrono::milliseconds;
    // Three 503 answers use up the three attempts, with pauses of 500 and 1000 ms between them and
    // none after the last. The 4xx answers end the download at once, 429 included, and so does 206
    // although it is a success status. No expected text contains the query.
    const retryCase cases[] = {
        {"503 storm",
         {503, 503, 503},
         3,
         {milliseconds(500), milliseconds(1000)},
         "download http://storage.test/f.pdf: status 503"},
        {"503 then fine", {503, 200}, 2, {milliseconds(500)}, ""},
        {"404", {404}, 1, {}, "download http://storage.test/f.pdf: status 404"},
        {"429", {429}, 1, {}, "download http://storage.test/f.pdf: status 429"},
        {"403", {403}, 1, {}, "download http://storage.test/f.pdf: status 403"},
        {"206", {206}, 1, {}, "download http://storage.test/f.pdf: status 206"},
    };
    for (const retryCase& c : cases) {
        SCOPED_TRACE(c.name);
        storeFixture f;
        // Answers queued on the same route are used up in order, one per request, which is how
        // {503, 200} becomes a failure followed by a success.
        auto& stub = f.stub->on("GET", "/f.pdf?X-Signature=abc");
        for (int status : c.statuses) {
            // A 200 has to go through streamed, because the file's bytes reach the store by the
            // request's sink. The body given to the error answers must not show up in the error
            // text.
            if (status == 200)
                stub.handle(streamed("pdf"));
            else
                stub.reply(status, "<Error/>");
        }
        auto got =
            f.store().Download(ctx(), "http://storage.test/f.pdf?X-Signature=abc", f.destination());
        // The request count catches a retry too many or too few even where the final error would
        // read the same.
        EXPECT_EQ(f.stub->requests().size(), c.attempts);
        EXPECT_EQ(f.waits, c.waits);
        if (c.error.empty()) {
            EXPECT_TRUE(got) << got.error().text();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().text(), c.error);
            EXPECT_FALSE(fs::exists(f.destination()));
        }
        f.expectNoLeftovers();
    }
}

TEST(FileStore, TransportFailuresNameTheURLWithoutItsQuery) {
    storeFixture f;
    // Three failures match the attempt limit, so a refused connection is retried like a 503, with
    // two pauses in between. The query can hold a signature, so the error must name the URL
    // without it.
    for (int i = 0; i < 3; ++i)
        f.stub->on("GET", "/f.pdf?token=s3cr3t").fail(core::Error("connection refused"));
    auto got = f.store().Download(ctx(), "http://storage.test/f.pdf?token=s3cr3t", f.destination());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "download http://storage.test/f.pdf: Get: connection refused");
    EXPECT_EQ(f.waits.size(), 2u);

    // The hex escape takes in the following b, so the URL holds the single control byte 0x1B. The
    // request cannot be built, the stub sees nothing, and the query must stay out of this message
    // as well.
    storeFixture bad;
    auto unparsable =
        bad.store().Download(ctx(), "http://storage.test/a\x01b?token=x", bad.destination());
    ASSERT_FALSE(unparsable);
    EXPECT_THAT(unparsable.error().text(), ::testing::Not(::testing::HasSubstr("token")))
        << unparsable.error().text();
    EXPECT_TRUE(
        unparsable.error().text().starts_with("build request http://storage.test/a\x01b: "));
    EXPECT_TRUE(bad.stub->requests().empty());
}

// The stub's routes name a path and query but no host, so the move to the other host is proved by
// the URL recorded for the second request.
TEST(FileStore, FollowsStorageRedirectsToAnotherHost) {
    storeFixture f;
    http::Headers moved;
    moved.set("Location", "https://mirror.test/g.pdf?s=1");
    f.stub->on("GET", "/f.pdf").reply(307, "", moved);
    f.stub->on("GET", "/g.pdf?s=1").handle(streamed("moved bytes"));
    auto got = f.store().Download(ctx(), "http://storage.test/f.pdf", f.destination());
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(ReadAll(f.destination()), "moved bytes");
    EXPECT_EQ(f.stub->requests()[1].url, "https://mirror.test/g.pdf?s=1");
}

TEST(FileStore, FileSystemFailuresLeaveNoPartialFile) {
    struct fsCase {
        const char* name;
        // A pointer to member lets each row pick which step of the FaultyFileSystem fails, so one
        // loop body serves every row.
        std::optional<core::Error> shelvora::testing::FaultyFileSystem::*step;
        std::size_t attempts;
    };
    using FS = shelvora::testing::FaultyFileSystem;
    // The number is how many answers are queued. Write and close get three, enough for a retry
    // after each failure, while rename and create get one. For mkdir none is queued, because that
    // failure has to end the download before an answer is needed.
    const fsCase cases[] = {
        {"write", &FS::failWrite, 3},    {"close", &FS::failClose, 3},
        {"rename", &FS::failRename, 1},  {"create", &FS::failCreate, 1},
        {"mkdir", &FS::failMakeDirs, 0},
    };
    for (const fsCase& c : cases) {
        SCOPED_TRACE(c.name);
        storeFixture f;
        // The 100 bytes arrive as 15 pieces, so the sink is called repeatedly during one transfer.
        for (std::size_t i = 0; i < c.attempts; ++i)
            f.stub->on("GET", "/f.pdf").handle(streamed(std::string(100, 'x')));
        FS faulty;
        faulty.*(c.step) = core::Error(std::string(c.name) + ": no space left on device");
        auto got = f.store(faulty).Download(ctx(), "http://storage.test/f.pdf", f.destination());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), std::string(c.name) + ": no space left on device");
        EXPECT_FALSE(fs::exists(f.destination()));
        f.expectNoLeftovers();
        // expectNoLeftovers looks only into the destination folder. The recorded paths also cover
        // a temporary file created somewhere else.
        for (const std::string& temp : faulty.tempPaths)
            EXPECT_FALSE(fs::exists(temp)) << temp;
    }
}

TEST(FileStore, CancellationDuringAPauseEndsTheDownloadAtOnce) {
    storeFixture f;
    f.stub->on("GET", "/f.pdf").reply(503);
    auto [cancellable, cancel] = core::WithCancel(ctx());
    // This store has its own wait callback, which cancels the context and then asks for the full
    // pause. The wait must end early with the cancellation, and that error must come back instead
    // of the 503.
    FileStore store(f.stub, platform::RealFileSystem(),
                    [cancel](const core::Context& c, std::chrono::milliseconds d) {
                        cancel();
                        return realWait(c, d);
                    });
    auto got = store.Download(cancellable, "http://storage.test/f.pdf", f.destination());
    ASSERT_FALSE(got);
    EXPECT_TRUE(core::Is(got.error(), core::ErrCanceled()));
    // A second request would mean that the store went on after its pause was cancelled.
    EXPECT_EQ(f.stub->requests().size(), 1u);
}

TEST(FileStore, CopyVerifiedPublishesOnlyTheExpectedBytes) {
    TempDir dir;
    const std::string source = dir / "old/paper.pdf";
    dir.write("old/paper.pdf", "the previous bytes");
    const std::string sha = hexOf("the previous bytes", platform::Digests::With::SHA256);
    auto& real = platform::RealFileSystem();

    // The MD5 argument is handed on and not computed: a text that is no digest comes back
    // unchanged. The SHA-256 and the size of 18 bytes are what the copy is checked against.
    auto copied = CopyVerified(real, source, dir / "new/a/paper.pdf", sha, 18, "md5-carried");
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(ReadAll(dir / "new/a/paper.pdf"), "the previous bytes");
    EXPECT_EQ(copied->MD5, "md5-carried");
    EXPECT_EQ(copied->SHA256, sha);

    dir.write("old/paper.pdf", "the altered  bytes");  // same size, other bytes
    // The altered text is 18 bytes long too, so a size check would let it pass and only the digest
    // tells them apart. The message gives the first eight hex digits and the size for both sides.
    auto altered = CopyVerified(real, source, dir / "new/b/paper.pdf", sha, 18, "");
    ASSERT_FALSE(altered);
    EXPECT_EQ(altered.error().text(),
              "copy-forward verification failed for " + source + " (have " +
                  hexOf("the altered  bytes", platform::Digests::With::SHA256).substr(0, 8) +
                  "/18, want " + sha.substr(0, 8) + "/18)");
    // is_empty needs the folder to exist, so the copy creates it before the check fails, and what
    // it wrote there must be gone.
    EXPECT_TRUE(fs::is_empty(dir / "new/b"));

    auto missing = CopyVerified(real, dir / "old/gone.pdf", dir / "new/c/paper.pdf", sha, 18, "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "open " + dir / "old/gone.pdf" + ": no such file or directory");

    // A read error in the middle of the copy must come back as itself. Treating it as the end of
    // the file would turn it into a misleading digest mismatch.
    shelvora::testing::FaultyFileSystem faulty;
    faulty.failStreamRead = core::Error("read: input/output error");
    auto unreadable = CopyVerified(faulty, source, dir / "new/d/paper.pdf", sha, 18, "");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().text(), "read: input/output error");
    EXPECT_TRUE(fs::is_empty(dir / "new/d"));
}

TEST(FileStore, Helpers) {
    // The text is cut at the first question mark without being parsed as a URL, so it also works
    // for input that is no URL, such as one that has just failed to parse.
    const std::pair<const char*, const char*> urls[] = {
        {"https://s.test/a/b.pdf?X-Amz-Signature=abc&X-Amz-Credential=k", "https://s.test/a/b.pdf"},
        {"http://s.test/plain", "http://s.test/plain"},
        {"not a url?secret", "not a url"},
    };
    for (auto [in, out] : urls)
        EXPECT_EQ(redactQuery(in), out) << in;

    EXPECT_EQ(hashBytes("abc").SHA256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hashBytes("abc").Size, 3);
    // hashBytes leaves the MD5 empty, and an empty MD5 is what the manifest encoder omits.
    EXPECT_EQ(hashBytes("abc").MD5, "");

    TempDir dir;
    dir.write("x", "abc");
    EXPECT_EQ(FileMD5(platform::RealFileSystem(), dir / "x").value(),
              "900150983cd24fb0d6963f7d28e17f72");

    // A zero wait succeeds on a live context but fails on a cancelled one, so cancellation has to
    // be looked at even when there is no time to wait. The five-second case must return the same
    // error.
    EXPECT_TRUE(realWait(ctx(), std::chrono::milliseconds(0)));
    auto [cancelled, cancel] = core::WithCancel(ctx());
    cancel();
    EXPECT_TRUE(
        core::Is(realWait(cancelled, std::chrono::milliseconds(0)).error(), core::ErrCanceled()));
    EXPECT_TRUE(
        core::Is(realWait(cancelled, std::chrono::seconds(5)).error(), core::ErrCanceled()));
}

}  // namespace
}  // namespace shelvora::backup
