#include <gmock/gmock.h>

#include <thread>

#include "tenantsim/common.hpp"
#include "tenantsim/fixture.hpp"

namespace shelvora::tenantsim::testing {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');

std::string Multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& filename, const std::string& bytes, bool fileLast = true) {
    const std::string b = "----tenantsimboundary";
    std::string file = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                       filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes +
                       "\r\n";
    std::string out = fileLast ? "" : file;
    for (const auto& [k, v] : fields)
        out += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v +
               "\r\n";
    return out + (fileLast ? file : "") + "--" + b + "--\r\n";
}

class StorageTest : public TenantsimTest {
  protected:
    Json presign(const std::string& path, const std::string& filename, const std::string& type) {
        auto res = get(path + "?filename=" + filename + "&type=" + type);
        EXPECT_EQ(res->status, 200) << res->body;
        return body(res);
    }
    std::vector<std::pair<std::string, std::string>> fields(const Json& policy) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& [k, v] : policy["fields"].items())
            out.emplace_back(k, v.get<std::string>());
        return out;
    }
    httplib::Result upload(const std::string& body) {
        return client().Post("/storage/upload", body,
                             "multipart/form-data; boundary=----tenantsimboundary");
    }
    std::string idOf(const Json& policy) {
        return policy["fields"]["key"].get<std::string>().substr(6);
    }
    httplib::Result fetch(const std::string& url) {
        auto at = url.find("/storage/");
        return client().Get(url.substr(at).c_str());
    }
};

TEST_F(StorageTest, CoverUploadAttachAndDownload) {
    Json policy = presign("/publications/cover/presign", "c.png", "image/png");
    EXPECT_EQ(policy["method"], "POST");
    EXPECT_EQ(policy["url"], server_->origin() + "/storage/upload");
    EXPECT_TRUE(policy["fields"]["key"].get<std::string>().starts_with("cache/"));
    auto stored = upload(Multipart(fields(policy), "c.png", kPng));
    ASSERT_EQ(stored->status, 204) << stored->body;
    Json attach = {
        {"cover",
         {{"id", idOf(policy)},
          {"storage", "cache"},
          {"metadata",
           {{"size", kPng.size()}, {"filename", "c.png"}, {"mime_type", "image/png"}}}}}};
    auto updated = patch("/publications/20", attach);
    ASSERT_EQ(updated->status, 200) << updated->body;
    Json cover = body(updated)["cover"];
    EXPECT_EQ(cover["filename"], "c.png");
    EXPECT_EQ(cover["size"], kPng.size());
    EXPECT_EQ(cover["content_type"], "image/png");
    auto download = fetch(cover["url"]);
    ASSERT_EQ(download->status, 200);
    EXPECT_EQ(download->body, kPng);
    // The upload was moved into the record: attaching it again fails.
    EXPECT_EQ(patch("/publications/21", attach)->status, 422);
    Json removed = body(patch("/publications/20", {{"remove_cover", true}}));
    EXPECT_TRUE(removed["cover"].is_null());
}

TEST_F(StorageTest, AssetUploadCarriesChecksum) {
    std::string pdf = "%PDF-1.7\n1 0 obj << /Type /Page >> endobj\n%%EOF\n";
    Json policy = presign("/assets/presign", "paper.pdf", "application/pdf");
    ASSERT_EQ(upload(Multipart(fields(policy), "paper.pdf", pdf))->status, 204);
    auto created = post("/assets", {{"publication_id", 4},
                                    {"file",
                                     {{"id", idOf(policy)},
                                      {"storage", "cache"},
                                      {"metadata",
                                       {{"size", pdf.size()},
                                        {"filename", "paper.pdf"},
                                        {"mime_type", "application/pdf"}}}}}});
    ASSERT_EQ(created->status, 201) << created->body;
    Json asset = body(created);
    EXPECT_EQ(asset["checksum"], "md5:" + Md5Hex(pdf));
    EXPECT_EQ(asset["size"], pdf.size());
    EXPECT_EQ(asset["pages_count"], 1);
    bool listed = false;
    Json publication = body(get("/publications/4"));
    for (const auto& a : publication["assets"])
        listed = listed || a["id"] == asset["id"];
    EXPECT_TRUE(listed);
    EXPECT_EQ(del("/assets/" + asset["id"].get<std::string>())->status, 204);
    EXPECT_EQ(fetch(asset["url"])->status, 404);
}

TEST_F(StorageTest, UploadsAreStrict) {
    Json policy = presign("/assets/presign", "x.pdf", "application/pdf");
    auto f = fields(policy);
    std::string notPdf = "plain text, not a PDF";
    EXPECT_EQ(upload(Multipart(f, "x.pdf", notPdf, false))->status, 400);  // file part not last
    auto unsigned_ = f;
    std::erase_if(unsigned_, [](const auto& kv) { return kv.first == "x-tenantsim-signature"; });
    EXPECT_EQ(upload(Multipart(unsigned_, "x.pdf", notPdf))->status, 403);
    auto tampered = f;
    for (auto& [k, v] : tampered)
        if (k == "key")
            v = "cache/elsewhere";
    EXPECT_EQ(upload(Multipart(tampered, "x.pdf", notPdf))->status, 403);
    auto extra = f;
    extra.emplace_back("acl", "public-read");
    EXPECT_EQ(upload(Multipart(extra, "x.pdf", notPdf))->status, 403);
    // A body without a length is refused before it is read.
    std::string body = Multipart(f, "x.pdf", notPdf);
    auto chunked = client().Post(
        "/storage/upload",
        [&](size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        },
        "multipart/form-data; boundary=----tenantsimboundary");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 411);
    EXPECT_THAT(chunked->body, ::testing::HasSubstr("MissingContentLength"));
    // Nothing above stored anything; the proper upload goes through, but bytes that are not
    // a PDF cannot become an asset.
    EXPECT_EQ(upload(body)->status, 204);
    auto attach = post(
        "/assets", {{"publication_id", 1}, {"file", {{"id", idOf(policy)}, {"storage", "cache"}}}});
    EXPECT_EQ(attach->status, 422);
    EXPECT_EQ(errorMessage(attach), "file: uploaded bytes are not a valid application/pdf file");
}

TEST_F(StorageTest, UploadOverTheSizeLimitIsRefused) {
    ServerOptions o = options();
    o.maxUploadBytes = 1024;
    server_.reset();
    start(o);
    Json policy = presign("/assets/presign", "big.pdf", "application/pdf");
    auto res = upload(Multipart(fields(policy), "big.pdf", "%PDF-" + std::string(4096, 'x')));
    EXPECT_EQ(res->status, 400);
    EXPECT_THAT(res->body, ::testing::HasSubstr("EntityTooLarge"));
}

TEST_F(StorageTest, TamperedDownloadUrlIsForbidden) {
    std::string url = body(get("/publications/1"))["assets"][0]["url"];
    EXPECT_EQ(fetch(url)->status, 200);
    std::string otherExpiry = url;
    otherExpiry.replace(otherExpiry.find("expires=") + 8, 1, "9");
    EXPECT_EQ(fetch(otherExpiry)->status, 403);
    EXPECT_EQ(fetch(url.substr(0, url.size() - 1) + (url.back() == '0' ? "1" : "0"))->status, 403);
}

class ShortUrlTest : public StorageTest {
  protected:
    ServerOptions options() override {
        ServerOptions o = StorageTest::options();
        o.urlTtl = std::chrono::seconds(1);
        return o;
    }
};

TEST_F(ShortUrlTest, ExpiredDownloadUrlIsForbiddenAndARefetchWorks) {
    auto listedUrl = [&] {
        return body(get("/publications/all?per_page=1"))["records"][0]["assets"][0]["url"]
            .get<std::string>();
    };
    std::string url = body(get("/publications/1"))["assets"][0]["url"];
    EXPECT_EQ(fetch(listedUrl())->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    auto expired = fetch(url);
    EXPECT_EQ(expired->status, 403);
    EXPECT_THAT(expired->body, ::testing::HasSubstr("expired"));
    std::string fresh = body(get("/publications/1"))["assets"][0]["url"];
    EXPECT_EQ(fetch(fresh)->status, 200);
    // Rendered list pages are reused, but never past the URLs' lifetime.
    EXPECT_EQ(fetch(listedUrl())->status, 200);
}

}  // namespace
}  // namespace shelvora::tenantsim::testing
