/*
 * Uploads a 50 MiB file from disk through FakeStorage and checks that peak memory hardly moves and
 * that the bytes sent are exact. The chunks are hashed as they arrive, and that hash is compared
 * with one rebuilt from the framing head, the file and the framing tail.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "upload/fake_storage.hpp"
#include "upload/multipart.hpp"
#include "upload/uploader.hpp"

namespace shelvora::upload {
namespace {

long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // This is the peak of the whole process, in KiB on Linux, and it never falls, so a difference
    // of two readings shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

// FNV-1a over a stream of chunks, so a 50 MiB body can be compared without keeping it.
struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::string_view s) {
        for (char c : s) {
            // Without the cast a negative char would be sign-extended and flip the upper bits of
            // the hash too.
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
    }
};

TEST(UploadLargeFile, StreamsFiftyMiBAtFlatMemoryWithExactLength) {
    constexpr std::uint64_t kSize = 50ull * 1024 * 1024;
    std::string tmpl = (std::filesystem::temp_directory_path() / "upload-large-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const auto path = dir / "big.bin";
    {
        // The inner scope closes the stream, so the file is fully written before the upload opens
        // it.
        std::ofstream out(path, std::ios::binary);
        std::string chunk(std::size_t{1024} * 1024, '\0');
        for (std::uint64_t written = 0; written < kSize; written += chunk.size()) {
            // The first term repeats every 256 bytes, while the second adds one per MiB: block 0
            // starts with 0 and block 1 with 1, so swapped blocks change the hash.
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = static_cast<char>((written + i) * 7 + (written >> 20));
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    Policy policy;
    policy.URL = "http://127.0.0.1:1/bucket";
    policy.Fields = {{"key", "cache/big"}};

    testing::FakeStorage storage;
    Fnv sentHash;
    // Setting this keeps FakeStorage from collecting the body, which would itself use the memory
    // being measured.
    storage.consume = [&](std::string_view chunk) { sentHash.add(chunk); };
    const long before = maxRssKiB();

    auto st = Uploader(storage).Upload(core::Context::Background(), policy, OpenFile(path), kSize,
                                       "big.bin");

    const long grownKiB = maxRssKiB() - before;
    ASSERT_TRUE(st) << st.error().text();
    ASSERT_EQ(storage.bytesSent.size(), 1u);
    EXPECT_EQ(storage.declaredLength, storage.bytesSent[0]);
    EXPECT_LE(storage.largestChunk, storage.bufferSize);
    EXPECT_LT(grownKiB, 8 * 1024) << "peak memory grew by " << grownKiB << " KiB";

    // The bytes sent are exactly the framing around the file.
    auto framing =
        BuildFraming(policy, "big.bin", testing::BoundaryOf(storage.headers.get("Content-Type")));
    ASSERT_TRUE(framing);
    Fnv expected;
    expected.add(framing->head);
    {
        std::ifstream in(path, std::ios::binary);
        std::string chunk(std::size_t{1024} * 1024, '\0');
        // A short last read sets the fail state but still reports its bytes through gcount, hence
        // the second condition.
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
            expected.add(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
    }
    expected.add(framing->tail);
    EXPECT_EQ(storage.declaredLength, kSize + framing->head.size() + framing->tail.size());
    EXPECT_EQ(sentHash.h, expected.h);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shelvora::upload
