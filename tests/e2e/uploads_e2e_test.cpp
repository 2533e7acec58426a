/*
 * Uploads files with the built CLI and checks that the service stores exactly those bytes and ties
 * them to the right record. SetUp starts a tenantsim for each test, shelvora() aims a CLI process
 * at it through environment variables, and fetch() reads the stored object back over HTTP without
 * the CLI. The tests compare the JSON the CLI prints with the file they wrote.
 */
#include <fstream>
#include <memory>
#include <random>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "process.hpp"
#include "tenantsim/server.hpp"

namespace shelvora::testing {
namespace {

// The CLI as a separate process against a tenantsim in this process: uploads travel through
// the real HTTP stack to tenantsim's object storage, which checks the multipart body and its
// length, and the attach calls meet its strict schemas.
class UploadsE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        tenantsim::ServerOptions options;
        options.seed = tenantsim::ParseSeedSpec("publications=3,users=2,assets=0,covers=0").value();
        auto started = tenantsim::Server::Start(std::move(options));
        // A fatal failure here makes gtest skip the test body, so the helpers can use sim without
        // a null check.
        ASSERT_TRUE(started) << started.error().text();
        sim = std::move(*started);
    }

    ProcessResult shelvora(const std::vector<std::string>& args) {
        auto env = home.env();
        env["SHELVORA_HOST"] = sim->baseUrl();
        env["SHELVORA_TOKEN"] = sim->token();
        env["no_proxy"] = "127.0.0.1";
        return RunProcess(ShelvoraBinary(), args, env);
    }

    std::filesystem::path writeFile(const std::string& name, const std::string& content) {
        auto path = home.path() / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the CLI opens it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The bytes behind a download URL of a record.
    std::string fetch(const std::string& url) {
        httplib::Client client("127.0.0.1", sim->port());
        // The client already holds host and port, so the origin is cut off and only the rest is
        // requested; the URL must therefore start with sim's origin.
        auto res = client.Get(url.substr(sim->origin().size()).c_str());
        if (!res || res->status != 200)
            return "";
        return res->body;
    }

    TempHome home;
    std::unique_ptr<tenantsim::Server> sim;
};

std::string randomBytes(std::size_t n) {
    // The fixed seed yields the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::string bytes(n, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(gen());
    return bytes;
}

TEST_F(UploadsE2E, AssetUploadStoresTheExactFileAndAttachesIt) {
    // 9 header bytes, 3145745 random ones and 7 trailer bytes make a file of 3145761 bytes.
    std::string pdf = "%PDF-1.7\n" + randomBytes(3 * 1024 * 1024 + 17) + "\n%%EOF\n";
    auto path = writeFile("Big.PDF", pdf);
    auto result =
        shelvora({"assets", "upload", "-f", path.string(), "--publication", "2", "-o", "json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto asset = nlohmann::json::parse(result.out);
    EXPECT_EQ(asset["size"], pdf.size());
    EXPECT_EQ(asset["filename"], "Big.PDF");
    EXPECT_EQ(fetch(asset["url"]), pdf);

    auto publication = shelvora({"publications", "get", "2", "-o", "json"});
    ASSERT_EQ(publication.exitCode, 0) << publication.err;
    auto assets = nlohmann::json::parse(publication.out)["assets"];
    // The seed creates no assets, so the only one listed must be this upload.
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0]["id"], asset["id"]);

    auto text = writeFile("notes.txt", "plain");
    auto refused = shelvora({"assets", "upload", "-f", text.string(), "--publication", "2"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "shelvora: only PDF files are supported (got \"notes.txt\")\n");
}

TEST_F(UploadsE2E, AvatarUploadSetsTheUsersAvatar) {
    std::string png = "\x89PNG\r\n\x1a\n" + randomBytes(20000);
    auto path = writeFile("Face.PNG", png);
    auto result = shelvora({"users", "upload-avatar", "2", "-f", path.string(), "-o", "json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto user = nlohmann::json::parse(result.out);
    EXPECT_EQ(user["avatar"]["filename"], "Face.PNG");
    EXPECT_EQ(fetch(user["avatar"]["url"]), png);
}

}  // namespace
}  // namespace shelvora::testing
