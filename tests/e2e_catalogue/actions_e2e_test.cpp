/*
 * Runs CLI commands that change the catalogue, or must refuse to, and checks the exit code and
 * output against what the service itself recorded. The fixture gives each test its own tenantsim;
 * shelvora() runs the CLI against it, while sim_ is asked directly for stored objects, records and
 * the request log. That second view tells a command that failed before contacting the service from
 * one that got an answer and interpreted it.
 */
#include <fstream>

#include "e2e_catalogue/catalogue_fixture.hpp"

namespace shelvora::testing {
namespace {

using Json = nlohmann::json;

// A 1x1 PNG: the service checks the magic bytes of what is attached.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\xda\x63\x64\x60\xf8\x5f\x0f\0\x02\x87\x01\x80\xeb\x47\xba\x92\0\0\0\0IEND\xae\x42"
    "\x60\x82",
    70);

TEST_F(CatalogueE2E, CoverUploadReachesStorageAndIsAttached) {
    auto file = home_.path() / "cover.png";
    std::ofstream(file, std::ios::binary) << kPng;
    auto r = shelvora({"publications", "upload-cover", "7", "-f", file.string(), "-o", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Json stored;
    Json objects = sim_->state()["objects"];
    for (const auto& object : objects) {
        if (object["filename"] == "cover.png")
            stored = object;
    }
    // Without a match stored is still null, so this stops the test before the fields are read.
    ASSERT_TRUE(stored.is_object())
        << "no stored object named cover.png in " << objects.dump(1) << "\n"
        << r.out << r.err;
    // kPng is built with an explicit length of 70, because a plain C string would end at its first
    // NUL, after 8 bytes.
    EXPECT_EQ(stored["size"], kPng.size());
    EXPECT_EQ(stored["content_type"], "image/png");

    Json shown = Json::parse(r.out);
    Json record = Json::parse(sim_->apiGet("/publications/7")->body);
    for (const Json& cover : {shown["cover"], record["cover"]}) {
        EXPECT_EQ(cover["filename"], "cover.png");
        EXPECT_EQ(cover["size"], kPng.size());
        EXPECT_EQ(cover["content_type"], "image/png");
    }
    auto image =
        sim_->client().Get(record["cover"]["url"].get<std::string>().substr(sim_->origin().size()));
    ASSERT_EQ(image->status, 200);
    EXPECT_EQ(image->body, kPng);
}

TEST_F(CatalogueE2E, CoverFileProblemsAreUsageErrorsBeforeAnyRequest) {
    std::ofstream(home_.path() / "cover.gif", std::ios::binary) << "GIF89a";
    struct Case {
        std::string file;
        std::string messageStart;
    };
    // The GIF exists, so only its type can be refused; missing.png has an accepted extension and
    // so gets as far as the read. Only the start of each message is compared.
    const std::vector<Case> cases = {
        {"cover.gif", "unsupported cover type \"cover.gif\": want .jpg, .jpeg, .png or .webp"},
        {"missing.png", "read cover file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r =
            shelvora({"publications", "upload-cover", "7", "-f", (home_.path() / c.file).string()});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.starts_with("shelvora: " + c.messageStart)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The count runs from the service's start, so zero covers both cases and the fixture's own
    // "context set" before them.
    EXPECT_EQ(sim_->state()["requests_total"], 0);
}

TEST_F(CatalogueE2E, RemovingANonMemberFromACollectionIsAlreadyAbsent) {
    Json collections = Json::parse(sim_->apiGet("/collections")->body);
    ASSERT_FALSE(collections.empty());
    std::string cid = collections[0]["id"].get<std::string>();
    Json members = Json::parse(sim_->apiGet("/collections/" + cid)->body)["publications"];
    int outsider = 1;
    auto isMember = [&members](int id) {
        return std::ranges::any_of(members, [id](const Json& m) { return m["id"] == id; });
    };
    // Finds the lowest positive id outside the collection: with members 1, 2 and 4 it stops at 3.
    while (isMember(outsider))
        ++outsider;
    std::string pid = std::to_string(outsider);

    struct Case {
        std::string format, out, err;
    };
    // The table format reports on stderr and leaves stdout empty, while JSON goes to stdout alone,
    // with both ids as strings.
    const std::vector<Case> cases = {
        {"table", "",
         "Publication #" + pid + " was not a member of collection " + cid + " (already absent)\n"},
        {"json",
         "{\n  \"removed\": false,\n  \"already_absent\": true,\n  \"collection_id\": \"" + cid +
             "\",\n  \"publication_id\": \"" + pid + "\"\n}\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto r = shelvora({"collections", "remove-publication", cid, pid, "--yes", "-o", c.format});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // The log is oldest first, so back() is the removal just sent: the service did answer 404,
        // and the CLI turned that into exit code 0.
        EXPECT_EQ(requests().back()["status"], 404);
    }

    // An unknown collection must still fail, so "already absent" can't swallow this error too.
    auto unknown = shelvora({"collections", "remove-publication",
                             "00000000-0000-4000-8000-000000000000", pid, "--yes"});
    EXPECT_EQ(unknown.exitCode, 1) << unknown.err;
}

TEST_F(CatalogueE2E, AuthoritiesHaveNoDeleteCommand) {
    auto r = shelvora({"authorities", "delete", "1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(
        r.err.starts_with("shelvora: unknown command \"delete\" for \"shelvora "
                          "authorities\""))
        << r.err;
    EXPECT_EQ(sim_->state()["requests_total"], 0);
}

}  // namespace
}  // namespace shelvora::testing
