/*
 * Exercises the upload of publication assets and user avatars. A successful upload makes three
 * requests in order: get a presigned policy from the API, post the file to the storage URL it
 * names, then tell the API about the stored object. Replies are queued on the stub beforehand and
 * the recorded requests are inspected afterwards. File problems are caught before the first
 * request, and a failure at one step keeps the later ones from running.
 */
#include <cstdint>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "resource_fixture.hpp"

namespace shelvora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Adds a storage endpoint to the resource fixture. The announced length is kept as a member
// because the handler runs inside `run`, while the test compares it afterwards.
class UploadCmdTest : public ResourceCmdTest {
  protected:
    // Object storage at http://127.0.0.1/store accepting one upload; `declaredLength` receives
    // the Content-Length the upload announced, to compare with the bytes that arrived.
    void storageAccepts() {
        // The handler captures `this`, so it writes to the fixture of the running test. It reads
        // the length the request declares, not a count of received bytes; otherwise the later
        // comparison would prove nothing.
        stub->on("POST", "/store").handle([this](http::Request& request) {
            declaredLength = request.body.length;
            return core::Result<http::Response>(testsupport::MakeResponse(204));
        });
    }

    // Stays 0 until the storage handler runs, so a skipped upload cannot match a recorded body
    // that has content.
    std::uint64_t declaredLength = 0;
};

TEST_F(UploadCmdTest, RefusesFileProblemsBeforeAnyRequest) {
    auto notes = scratchFile("notes.txt", "plain");
    auto gif = scratchFile("me.gif", "GIF89a");
    // A directory with an accepted extension gets past the name check and so reaches the step that
    // opens the file.
    auto folder = std::filesystem::path(::testing::TempDir()) / "folder.pdf";
    std::filesystem::create_directories(folder);
    struct Case {
        std::vector<std::string> args;
        std::string want;
    };
    // The extension is checked before the file is opened: `/tmp/no-extension` is not created here,
    // yet it gets the type message, while `/nonexistent/a.png` passes that check and fails on
    // reading. Type messages show the bare file name, open errors the full path.
    const std::vector<Case> cases = {
        {{"assets", "upload", "--publication", "7", "-f", notes.string()},
         R"(only PDF files are supported (got "notes.txt"))"},
        {{"assets", "upload", "--publication", "7", "-f", "/nonexistent/a.pdf"},
         "open /nonexistent/a.pdf: no such file or directory"},
        {{"assets", "upload", "--publication", "7", "-f", folder.string()},
         "open " + folder.string() + ": is a directory"},
        {{"users", "upload-avatar", "3", "-f", gif.string()},
         R"(unsupported avatar type "me.gif": want .jpg, .jpeg, .png or .heic)"},
        {{"users", "upload-avatar", "3", "-f", "/tmp/no-extension"},
         R"(unsupported avatar type "no-extension": want .jpg, .jpeg, .png or .heic)"},
        {{"users", "upload-avatar", "3", "-f", "/nonexistent/a.png"},
         "read avatar file: open /nonexistent/a.png: no such file or directory"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        // Exit code 2 marks refused input; failures after the presign request exit with 1.
        EXPECT_EQ(result.exitCode, 2) << c.want;
        EXPECT_EQ(result.err, "shelvora: " + c.want + "\n");
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(UploadCmdTest, DebugOutputHidesThePolicyCredentials) {
    auto path = scratchFile("Small.pdf", "%PDF-1.7\n%%EOF\n");
    // Secrets sit in three places: the signature in the URL query, the policy field and the
    // signature field. Each has its own marker text so that a leak can be traced to its source.
    stub->on("GET", "/api/v3/assets/presign?filename=Small.pdf&type=application%2Fpdf")
        .reply(200, R"({"url":"http://127.0.0.1/store?X-Amz-Signature=urlsecret","method":"POST",
                        "fields":{"key":"cache/a1","policy":"policysecret",
                                  "x-amz-signature":"fieldsecret"}})");
    stub->on("POST", "/store?X-Amz-Signature=urlsecret").reply(204);
    stub->on("POST", "/api/v3/assets").reply(201, R"({"id":31,"filename":"Small.pdf"})");

    auto result = run({"assets", "upload", "-f", path.string(), "--publication", "7", "--debug"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The object key stays readable; only the sensitive fields have their values replaced.
    EXPECT_THAT(result.err, HasSubstr(R"("key":"cache/a1")"));
    EXPECT_THAT(result.err, HasSubstr(R"("x-amz-signature":"REDACTED")"));
    for (std::string secret : {"urlsecret", "policysecret", "fieldsecret"})
        EXPECT_THAT(result.err, Not(HasSubstr(secret)));
}

TEST_F(UploadCmdTest, AssetUploadStreamsTheExactLengthThenCreatesTheAsset) {
    // 9 + 102400 + 7 bytes make 102416, the `size` the asset reply carries, which is displayed as
    // `100 KB`.
    std::string pdf = "%PDF-1.7\n" + std::string(std::size_t{100} * 1024, 'x') + "\n%%EOF\n";
    // The upper-case extension is accepted, and the name is passed on with its case unchanged.
    auto path = scratchFile("Report.PDF", pdf);
    // The policy spells its method `post` in lower case, yet the upload has to arrive as `POST`.
    stub->on("GET", "/api/v3/assets/presign?filename=Report.PDF&type=application%2Fpdf")
        .reply(200, R"({"url":"http://127.0.0.1/store","method":"post",
                        "fields":{"key":"cache/a1","policy":"p"}})");
    storageAccepts();
    stub->on("POST", "/api/v3/assets")
        .reply(201, R"({"id":31,"filename":"Report.PDF","size":102416,"pages_count":0,
                        "publication":{"id":7,"title":"Deep"}})");

    auto result = run({"assets", "upload", "-f", path.string(), "--publication", "7"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("100 KB"));
    EXPECT_THAT(result.out, HasSubstr("Deep (#7)"));
    // A `pages_count` of 0 leaves the row out instead of showing a zero.
    EXPECT_THAT(result.out, Not(HasSubstr("Pages")));

    auto seen = requests();
    // An assertion that stops the test, because the indexing below needs all three entries:
    // presign, storage, create.
    ASSERT_EQ(seen.size(), 3u);
    const auto& storage = seen[1];
    // The API credentials must not travel to the storage host, which is authorized by the policy
    // fields alone.
    EXPECT_FALSE(storage.headers.has("Authorization"));
    EXPECT_TRUE(storage.headers.get("Content-Type").starts_with("multipart/form-data; boundary="));
    // The recorded body includes the multipart framing, so the announced length has to count
    // boundaries and form fields as well as the file.
    EXPECT_EQ(declaredLength, storage.body.size());
    EXPECT_THAT(storage.body, HasSubstr(pdf));
    // S3 ignores form fields that come after the file, so the policy has to precede it.
    EXPECT_LT(storage.body.find("name=\"policy\""), storage.body.find(pdf));
    // The key `cache/a1` is split into storage `cache` and id `a1`.
    EXPECT_EQ(seen[2].body,
              R"({"publication_id":7,"file":{"id":"a1","storage":"cache","metadata":{"size":)" +
                  std::to_string(pdf.size()) +
                  R"(,"filename":"Report.PDF","mime_type":"application/pdf"}}})");
}

TEST_F(UploadCmdTest, AvatarUploadPatchesTheUserWithTheUploadedObject) {
    auto path = scratchFile("Face.HEIC", "heic-bytes");
    // This policy names no method, and the upload still goes out as `POST`.
    stub->on("GET", "/api/v3/users/avatar/presign?filename=Face.HEIC&type=image%2Fheic")
        .reply(200, R"({"url":"http://127.0.0.1/store","fields":{"key":"avatars/k9"}})");
    storageAccepts();
    stub->on("PATCH", "/api/v3/users/3")
        .reply(200, R"({"id":3,"email":"ann@x","avatar":{"filename":"Face.HEIC",
                        "url":"https://cdn/face.heic"}})");

    auto result = run({"users", "upload-avatar", "3", "--file", path.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("https://cdn/face.heic"));
    auto seen = requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(declaredLength, seen[1].body.size());
    // Only a "cache/" prefix is stripped from the key.
    EXPECT_EQ(seen[2].body, R"({"avatar":{"id":"avatars/k9","storage":"cache","metadata":)"
                            R"({"size":10,"filename":"Face.HEIC","mime_type":"image/heic"}}})");
}

TEST_F(UploadCmdTest, FailuresAfterThePresignEndWithExitOneAndAttachNothing) {
    auto path = scratchFile("paper.pdf", "%PDF-");
    const std::string presign = "/api/v3/assets/presign?filename=paper.pdf&type=application%2Fpdf";
    struct Case {
        std::string policy;
        int storageStatus;  // 0: no upload expected
        std::string want;
    };
    // An empty key is treated like a missing one and stops the command before the upload. In the
    // 403 case the storage answer is quoted in the error with its surrounding whitespace trimmed.
    const std::vector<Case> cases = {
        {R"({"url":"http://127.0.0.1/store","fields":{"policy":"p"}})", 0,
         "presign response missing required 'key' field"},
        {R"({"url":"http://127.0.0.1/store","fields":{"key":""}})", 0,
         "presign response missing required 'key' field"},
        {R"({"url":"http://127.0.0.1/store","fields":{"key":"cache/k"}})", 403,
         "s3 upload failed: status 403: <Error>denied</Error>"},
    };
    for (const auto& c : cases) {
        // Recorded requests pile up over the loop, so each case counts only its own.
        auto before = requests().size();
        stub->on("GET", presign).reply(200, c.policy);
        if (c.storageStatus != 0)
            stub->on("POST", "/store").reply(c.storageStatus, "  <Error>denied</Error>\n");
        auto result = run({"assets", "upload", "-f", path.string(), "--publication", "7"});
        EXPECT_EQ(result.exitCode, 1) << c.want;
        EXPECT_EQ(result.err, "shelvora: " + c.want + "\n");
        // One request is the presign alone, two add the refused upload; in neither case is an
        // asset created.
        EXPECT_EQ(requests().size() - before, c.storageStatus == 0 ? 1u : 2u) << c.want;
    }
}

}  // namespace
}  // namespace shelvora::testing
