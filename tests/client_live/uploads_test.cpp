#include <malloc.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "client_live/live.hpp"
#include "support/tenantsim_process.hpp"
#include "upload/multipart.hpp"

namespace shelvora::client::live {
namespace {

// Counts the body bytes that the platform transport really takes from each request.
class BodyCounter final : public http::Transport {
  public:
    explicit BodyCounter(std::shared_ptr<http::Transport> inner) : inner_(std::move(inner)) {}

    core::Result<http::Response> RoundTrip(http::Request& request) override {
        announced_ = request.body.length;
        produced_ = 0;
        if (request.body.kind == http::Body::Kind::Stream) {
            request.body.stream = [factory = request.body.stream,
                                   produced = &produced_]() -> core::Result<http::BodyProducer> {
                auto inner = factory();
                if (!inner)
                    return inner;
                return http::BodyProducer(
                    [inner = std::move(*inner), produced](char* buf, std::size_t cap) {
                        auto n = inner(buf, cap);
                        if (n)
                            *produced += *n;
                        return n;
                    });
            };
        }
        return inner_->RoundTrip(request);
    }

    std::uint64_t announced() const { return announced_; }
    std::uint64_t produced() const { return produced_; }

  private:
    std::shared_ptr<http::Transport> inner_;
    std::uint64_t announced_ = 0;
    std::atomic<std::uint64_t> produced_ = 0;
};

// Writes `size` bytes of a fixed pattern in pieces and answers their MD5, never holding the
// whole file.
std::string writePattern(const std::string& path, std::uint64_t size) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string piece(1 << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    for (std::uint64_t left = size; left > 0;) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        out.write(piece.data(), static_cast<std::streamsize>(n));
        EVP_DigestUpdate(md.get(), piece.data(), n);
        left -= n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md.get(), digest, &len);
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t procStatus(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":"))
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// Starts the peak-memory mark afresh at the current resident size. Freed heap memory is handed
// back first: left resident, it would take new allocations without any growth showing.
bool resetPeakMemory() {
    ::malloc_trim(0);
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// The service runs as a process of its own here: in-process it would hold every uploaded
// byte in this process's memory and hide what the client itself uses.
class UploadTest : public LiveTest {
  protected:
    void SetUp() override {
        process_ = std::make_unique<testsupport::TenantsimProcess>(
            std::vector<std::string>{"--seed", "empty", "--token", kToken});
    }
    void TearDown() override {
        closeConnections();
        process_.reset();
    }

    std::unique_ptr<testsupport::TenantsimProcess> process_;
};

TEST_F(UploadTest, ContentLengthIsExactAndMemoryStaysFlat) {
    struct Case {
        const char* name;
        std::uint64_t size;
    };
    const Case cases[] = {{"empty.pdf", 0}, {"three.pdf", 3}, {"large.pdf", 50ull << 20}};
    {
        // The gauge itself: memory the size of a small file does show up in it.
        ASSERT_TRUE(resetPeakMemory());
        auto rssBefore = procStatus("VmRSS");
        std::vector<char> held(16u << 20, 'x');
        // Keeps the optimiser from dropping a buffer that is never read.
        asm volatile("" : : "g"(held.data()) : "memory");
        ASSERT_GE(procStatus("VmHWM") - rssBefore, held.size() - (1u << 20));
    }
    Options o;
    o.BaseURL = process_->baseUrl();
    auto c = api(Bearer(kToken), o);
    auto counter = std::make_shared<BodyCounter>(std::make_shared<CurlTransport>(env_));
    upload::Uploader uploader(*counter);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TempFile file;
        std::string md5 = writePattern(file.path(), tc.size);
        auto policy = presign(c, "/assets/presign", tc.name, "application/pdf");
        ASSERT_TRUE(policy) << policy.error().text();
        auto key = upload::RequiredKey(*policy);
        ASSERT_TRUE(key) << key.error().text();

        ASSERT_TRUE(resetPeakMemory());
        auto rssBefore = procStatus("VmRSS");
        auto sent =
            uploader.Upload(ctx(), *policy, upload::OpenFile(file.path()), tc.size, tc.name);
        auto peakGrowth = procStatus("VmHWM") - rssBefore;
        ASSERT_TRUE(sent) << sent.error().text();

        auto overhead = upload::multipartOverhead(*policy, tc.name, upload::RandomBoundary());
        ASSERT_TRUE(overhead);
        EXPECT_EQ(counter->announced(), tc.size + *overhead);
        EXPECT_EQ(counter->produced(), counter->announced());

        Json state = process_->state();
        Json upload;
        for (const auto& r : state["requests"])
            if (r["path"] == "/storage/upload")
                upload = r;
        ASSERT_FALSE(upload.is_null());
        EXPECT_EQ(upload["status"], 204);
        EXPECT_EQ(upload["headers"].value("Content-Length", ""),
                  std::to_string(counter->announced()));
        EXPECT_FALSE(upload["headers"].contains("Transfer-Encoding"));
        EXPECT_FALSE(upload["headers"].contains("Authorization"))
            << "API credentials reached the storage";
        Json stored;
        for (const auto& obj : state["objects"])
            if (obj["key"] == *key)
                stored = obj;
        ASSERT_FALSE(stored.is_null()) << state["objects"].dump();
        EXPECT_EQ(stored["size"], tc.size);
        EXPECT_EQ(stored["md5"], md5);

        // The file streams through fixed-size buffers: memory must not grow with its size.
        RecordProperty(std::string(tc.name) + "_peak_growth_bytes", std::to_string(peakGrowth));
        EXPECT_LT(peakGrowth, 8u << 20) << "peak memory grew by " << peakGrowth << " bytes";
    }
}

}  // namespace
}  // namespace shelvora::client::live
