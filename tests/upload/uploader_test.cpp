/*
 * Exercises Uploader from end to end against FakeStorage: what goes over the wire, how refusals
 * and failures are worded, and which policies are turned down early. Most tests build a policy,
 * supply content through memoryFile or OpenFile, call Upload, and then inspect the recorded
 * request, often by parsing the body with the boundary from its own Content-Type header. The last
 * tests cover two helpers directly, the multipart size calculation and the removal of the cache
 * prefix from keys.
 */
#include "upload/uploader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/text.hpp"
#include "upload/fake_storage.hpp"
#include "upload/multipart.hpp"

namespace shelvora::upload {
namespace {

using testing::BoundaryOf;
using testing::FakeStorage;
using testing::FormPart;
using testing::ParseMultipart;

// Deterministic file content, so any byte can be checked by its position.
char patternByte(std::uint64_t i) {
    // The first term repeats every 256 bytes and the second adds one per 512, so a lost or
    // repeated piece shows up as different content: byte 0 is 0, byte 1 is 131 and byte 512 is 1.
    return static_cast<char>((i * 131 + (i >> 9)) & 0xFF);
}

std::string patternBytes(std::uint64_t n) {
    std::string out(n, '\0');
    for (std::uint64_t i = 0; i < n; ++i)
        out[i] = patternByte(i);
    return out;
}

// The file's bytes served from memory through a reader that hands out odd-sized pieces.
http::BodyFactory memoryFile(std::string content, std::size_t piece = 4093) {
    // The content is shared by the factory and its producers, so it lives as long as the last of
    // them.
    auto shared = std::make_shared<const std::string>(std::move(content));
    return [shared, piece]() -> core::Result<http::BodyProducer> {
        // Each call of the factory makes its own offset, so a second stream starts again at byte
        // 0.
        auto offset = std::make_shared<std::size_t>(0);
        return http::BodyProducer([shared, piece, offset](char* buf, std::size_t cap) {
            // The smallest of the caller's room, the piece size and the remaining bytes wins. With
            // ample room, 10000 bytes come as 4093, 4093 and 1814, and then 0, which marks the
            // end.
            std::size_t n = std::min({cap, piece, shared->size() - *offset});
            std::copy_n(shared->data() + *offset, n, buf);
            *offset += n;
            return core::Result<std::size_t>(n);
        });
    };
}

Policy storagePolicy() {
    Policy p;
    p.URL = "https://storage.test/bucket";
    p.Fields = {{"key", "cache/abc123"}, {"policy", "eyJleHAiOjF9"}, {"x-amz-signature", "f00d"}};
    return p;
}

// Owns a fresh directory and deletes it with its contents when the scope ends, which includes an
// early return from a failed ASSERT.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "upload-test-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so it needs a writable
        // buffer and not a constant.
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

TEST(Upload, ContentLengthIsExactlyWhatIsSent) {
    // The sizes cover an empty file, a tiny one, and one that is not a whole number of 64 KiB
    // buffers.
    for (std::uint64_t size : {0ull, 3ull, 3ull * 1024 * 1024 + 17}) {
        for (std::size_t fields : {0u, 3u}) {
            // Buffers of 1 and 7 bytes force the boundary lines and part headers to be split
            // across many reads.
            for (std::size_t bufferSize : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
                if (bufferSize == 1 && size > 3)
                    continue;  // byte-at-a-time over megabytes proves nothing new
                Policy policy = storagePolicy();
                if (fields == 0)
                    policy.Fields.clear();
                const std::string content = patternBytes(size);
                FakeStorage storage;
                storage.bufferSize = bufferSize;
                Uploader uploader(storage);

                auto st = uploader.Upload(core::Context::Background(), policy, memoryFile(content),
                                          size, "paper.pdf");

                ASSERT_TRUE(st) << st.error().text();
                SCOPED_TRACE("size " + std::to_string(size) + ", fields " + std::to_string(fields) +
                             ", buffer " + std::to_string(bufferSize));
                ASSERT_EQ(storage.bytesSent.size(), 1u);
                EXPECT_EQ(storage.declaredLength, storage.bytesSent[0]);
                EXPECT_EQ(storage.declaredLength, storage.body.size());
                const std::string boundary = BoundaryOf(storage.headers.get("Content-Type"));
                // The overhead is everything in the body except the file's bytes. It has to be
                // computed with the boundary that was really sent, because the boundary's length
                // is part of it.
                EXPECT_EQ(storage.declaredLength,
                          size + *multipartOverhead(policy, "paper.pdf", boundary));

                auto parts = ParseMultipart(storage.body, boundary);
                // One part per policy field is expected, with the file part after them; S3 ignores
                // form fields that follow the file.
                ASSERT_EQ(parts.size(), fields + 1);
                std::size_t i = 0;
                // Walking the map checks the order as well, since parts must arrive in the sorted
                // order of the field names.
                for (const auto& [name, value] : policy.Fields) {
                    EXPECT_EQ(parts[i].headers.at("Content-Disposition"),
                              "form-data; name=\"" + name + "\"");
                    EXPECT_EQ(parts[i].content, value);
                    ++i;
                }
                const FormPart& file = parts.back();
                EXPECT_EQ(file.headers.at("Content-Disposition"),
                          "form-data; name=\"file\"; filename=\"paper.pdf\"");
                EXPECT_EQ(file.headers.at("Content-Type"), "application/octet-stream");
                // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary
                // data.
                EXPECT_TRUE(file.content == content) << "file bytes differ";
            }
        }
    }
}

TEST(Upload, RequestLineAndHeadersFollowThePolicy) {
    struct Case {
        std::string method;
        std::string want;
    };
    // An empty method falls back to POST, and others are sent in upper case.
    for (const auto& c : {Case{"", "POST"}, Case{"put", "PUT"}, Case{"Post", "POST"}}) {
        Policy policy = storagePolicy();
        policy.Method = c.method;
        // The last two headers clash with what the upload sets itself: the body is multipart
        // whatever the policy says, and a length of 1 would be wrong for it.
        policy.Headers = {
            {"x-amz-acl", "private"}, {"content-type", "application/pdf"}, {"Content-Length", "1"}};
        FakeStorage storage;
        ASSERT_TRUE(Uploader(storage).Upload(core::Context::Background(), policy, memoryFile("abc"),
                                             3, "a.pdf"));
        EXPECT_EQ(storage.method, c.want);
        EXPECT_EQ(storage.url, "https://storage.test/bucket");
        EXPECT_EQ(storage.headers.values("X-Amz-Acl"), std::vector<std::string>{"private"});
        EXPECT_EQ(storage.headers.all().front().first, "X-Amz-Acl") << "canonical name";
        auto contentTypes = storage.headers.values("Content-Type");
        // One value means the policy's lower-case content-type was replaced and not sent alongside
        // the multipart one.
        ASSERT_EQ(contentTypes.size(), 1u);
        EXPECT_TRUE(contentTypes[0].starts_with("multipart/form-data; boundary="));
        EXPECT_FALSE(storage.headers.has("Content-Length")) << "the body's length decides";
    }
}

TEST(Upload, EveryUploadUsesItsOwnBoundary) {
    FakeStorage storage;
    Uploader uploader(storage);
    ASSERT_TRUE(
        uploader.Upload(core::Context::Background(), storagePolicy(), memoryFile(""), 0, "a"));
    std::string first = storage.headers.get("Content-Type");
    ASSERT_TRUE(
        uploader.Upload(core::Context::Background(), storagePolicy(), memoryFile(""), 0, "a"));
    // The same Uploader is used twice with equal input, so only a new boundary can make the two
    // headers differ.
    EXPECT_NE(storage.headers.get("Content-Type"), first);
    // A length of 60 stays within the limit of 70 that the boundary test below pins.
    EXPECT_EQ(BoundaryOf(first).size(), 60u);
}

TEST(Upload, FileNamesAndFieldNamesAreQuotedSafely) {
    struct Case {
        std::string name;
        std::string quoted;
    };
    // Quotes and backslashes gain a backslash, CR and LF become %0D and %0A, and UTF-8 bytes pass
    // unchanged. A raw line break would end the header line early, and an unescaped quote would
    // end the name.
    const std::vector<Case> cases = {
        {"plain.pdf", "plain.pdf"},
        {"say \"hi\".pdf", "say \\\"hi\\\".pdf"},
        {"back\\slash.pdf", "back\\\\slash.pdf"},
        {"R\xc3\xa9sum\xc3\xa9 \xf0\x9f\x93\x84.pdf", "R\xc3\xa9sum\xc3\xa9 \xf0\x9f\x93\x84.pdf"},
        {"two\r\nlines.pdf", "two%0D%0Alines.pdf"},
    };
    for (const auto& c : cases) {
        Policy policy;
        policy.URL = "http://127.0.0.1:9/up";
        // Using the same text as field name and file name checks the quoting in both places.
        policy.Fields = {{c.name, "v"}};
        FakeStorage storage;
        ASSERT_TRUE(Uploader(storage).Upload(core::Context::Background(), policy, memoryFile("x"),
                                             1, c.name));
        auto parts = ParseMultipart(storage.body, BoundaryOf(storage.headers.get("Content-Type")));
        ASSERT_EQ(parts.size(), 2u) << c.name;
        EXPECT_EQ(parts[0].headers.at("Content-Disposition"),
                  "form-data; name=\"" + c.quoted + "\"");
        EXPECT_EQ(parts[1].headers.at("Content-Disposition"),
                  "form-data; name=\"file\"; filename=\"" + c.quoted + "\"");
        EXPECT_EQ(storage.declaredLength, storage.body.size());
    }
}

TEST(Upload, StorageRefusalIsShownLikeAnAPIMessage) {
    // Title change, colour, a C1 CSI, a right-to-left override and an OSC 8 link, then a page
    // far longer than any message.
    std::string page =
        "\n  \x1b]0;title\x07<Error>\x1b[31mDenied\xc2\x9b\xe2\x80\xae"
        "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\</Error>";
    page += std::string(std::size_t{10} * 1024, 'x');
    FakeStorage storage;
    storage.status = 403;
    storage.answer = page;

    auto st = Uploader(storage).Upload(core::Context::Background(), storagePolicy(),
                                       memoryFile("abc"), 3, "a.pdf");

    ASSERT_FALSE(st);
    // The typed error gives callers the status and the cleaned body separately from the message
    // text.
    const auto* refusal = core::As<UploadError>(st.error());
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->StatusCode, 403);
    // Only the control and direction characters are dropped, together with the leading white
    // space. The printable rest of each escape sequence, such as [31m, stays as harmless text.
    const std::string kept = "]0;title<Error>[31mDenied]8;;http://x\\link]8;;\\</Error>";
    // The limit is 200 characters before the ellipsis: the 55 kept above leave room for 145 of the
    // x filler.
    EXPECT_EQ(refusal->Body, kept + std::string(200 - kept.size(), 'x') + "\u2026");
    EXPECT_EQ(st.error().text(), "s3 upload failed: status 403: " + refusal->Body);
}

TEST(Upload, ShortRefusalAndEmptyRefusal) {
    // White space is trimmed at both ends, and an empty answer leaves the message ending right
    // after the colon and space.
    for (const auto& [answer, text] : std::vector<std::pair<std::string, std::string>>{
             {"  slow down \n", "s3 upload failed: status 503: slow down"},
             {"", "s3 upload failed: status 400: "}}) {
        FakeStorage storage;
        storage.status = answer.empty() ? 400 : 503;
        storage.answer = answer;
        auto st = Uploader(storage).Upload(core::Context::Background(), storagePolicy(),
                                           memoryFile(""), 0, "a.pdf");
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), text);
    }
}

TEST(Upload, TransportAndStreamFailuresAreRequestErrors) {
    struct FailingTransport : http::Transport {
        core::Result<http::Response> RoundTrip(http::Request&) override {
            return core::Fail("connection refused");
        }
    } failing;
    // The transport's message is kept and only gains the prefix that the other request errors
    // share.
    auto st = Uploader(failing).Upload(core::Context::Background(), storagePolicy(),
                                       memoryFile("abc"), 3, "a.pdf");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "s3 upload request: connection refused");

    FakeStorage storage;
    // The file holds 3 bytes but 10 were declared. The length is fixed before the body is read, so
    // running out early must be an error and not a shorter body.
    st = Uploader(storage).Upload(core::Context::Background(), storagePolicy(), memoryFile("abc"),
                                  10, "a.pdf");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "s3 upload request: file ended after 3 of 10 bytes");

    // The opposite case: with 6 bytes present and 3 declared, the upload fails instead of passing
    // off the first 3 as the whole file.
    st = Uploader(storage).Upload(core::Context::Background(), storagePolicy(),
                                  memoryFile("abcdef"), 3, "a.pdf");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "s3 upload request: file is larger than its size of 3 bytes when the upload "
              "started");

    // Creating the producer succeeds here and the first read fails, so the error has to travel out
    // of the middle of the stream.
    http::BodyFactory unreadable = []() -> core::Result<http::BodyProducer> {
        return http::BodyProducer([](char*, std::size_t) -> core::Result<std::size_t> {
            return core::Fail("read a.pdf: Input/output error");
        });
    };
    st = Uploader(storage).Upload(core::Context::Background(), storagePolicy(), unreadable, 3,
                                  "a.pdf");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "s3 upload request: read a.pdf: Input/output error");
}

TEST(Upload, CancelledContextAbortsTheStream) {
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    FakeStorage storage;
    // The first chunk cancels the context. At most 16 KiB of the 100000 bytes have been taken by
    // then, so a later read has to notice it.
    storage.consume = [&stop = cancel](std::string_view) { stop(); };
    auto st = Uploader(storage).Upload(ctx, storagePolicy(), memoryFile(patternBytes(100000)),
                                       100000, "a.pdf");
    ASSERT_FALSE(st);
    // The cancellation must still be recognisable as such beneath the added prefix, so callers
    // need not compare text.
    EXPECT_TRUE(core::Is(st.error(), core::ErrCanceled()));
    EXPECT_EQ(st.error().text(), "s3 upload request: context canceled");
}

TEST(Upload, UnsafePoliciesFailBeforeAnythingIsSent) {
    struct Case {
        std::string what;
        Policy policy;
        std::string text;
    };
    Policy fileScheme = storagePolicy();
    fileScheme.URL = "file:///tmp/owned";
    Policy badValue = storagePolicy();
    // Sent as it stands, the line break would turn the rest of this value into a header of its
    // own.
    badValue.Headers = {{"X-Amz-Meta", "a\r\nInjected: 1"}};
    Policy badName = storagePolicy();
    badName.Headers = {{"X Bad", "1"}};
    Policy badMethod = storagePolicy();
    badMethod.Method = "PO ST";
    // Each policy differs from a valid one in a single member, so the error can only come from
    // that member. The method error is the one without the request prefix.
    const std::vector<Case> cases = {
        {"scheme", fileScheme, "s3 upload request: unsupported URL \"file:///tmp/owned\""},
        {"value", badValue, "s3 upload request: invalid header field value for \"X-Amz-Meta\""},
        {"name", badName, "s3 upload request: invalid header field name \"X Bad\""},
        {"method", badMethod, "invalid method \"PO ST\""},
    };
    for (const auto& c : cases) {
        FakeStorage storage;
        auto st = Uploader(storage).Upload(core::Context::Background(), c.policy, memoryFile("abc"),
                                           3, "a.pdf");
        ASSERT_FALSE(st) << c.what;
        EXPECT_EQ(st.error().text(), c.text);
        // A count of zero proves that the check ran before the transport was called at all.
        EXPECT_EQ(storage.requests, 0) << c.what;
    }
}

TEST(Upload, BodyCanBeSentAgainFromTheStart) {
    TempDir dir;
    const auto path = dir.path() / "doc.pdf";
    const std::string content = patternBytes(100000);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the upload opens it.
    std::ofstream(path, std::ios::binary) << content;
    FakeStorage storage;
    storage.sends = 2;

    auto st = Uploader(storage).Upload(core::Context::Background(), storagePolicy(), OpenFile(path),
                                       content.size(), "doc.pdf");

    ASSERT_TRUE(st) << st.error().text();
    // Both passes must deliver the full declared length; a replay that continued from the old file
    // position would come up short.
    EXPECT_EQ(storage.bytesSent,
              (std::vector<std::uint64_t>{storage.declaredLength, storage.declaredLength}));
    // The recorded body is that of the second pass, so this checks the content of the replay.
    auto parts = ParseMultipart(storage.body, BoundaryOf(storage.headers.get("Content-Type")));
    ASSERT_FALSE(parts.empty());
    EXPECT_TRUE(parts.back().content == content);
}

TEST(Upload, MissingFileIsARequestError) {
    TempDir dir;
    FakeStorage storage;
    // The directory is new and nothing creates this file, so opening it fails and the error must
    // name the path and the system's reason.
    auto st = Uploader(storage).Upload(core::Context::Background(), storagePolicy(),
                                       OpenFile(dir.path() / "gone.pdf"), 3, "gone.pdf");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "s3 upload request: open " + (dir.path() / "gone.pdf").string() +
                                     ": No such file or directory");
}

TEST(MultipartOverhead, RefusesInvalidBoundaries) {
    // An empty boundary, one of 71 characters, a trailing space and a semicolon are each refused.
    for (const std::string& boundary :
         {std::string(), std::string(71, 'a'), std::string("ends "), std::string("semi;colon")}) {
        auto n = multipartOverhead(storagePolicy(), "a.pdf", boundary);
        ASSERT_FALSE(n) << boundary;
        EXPECT_EQ(n.error().text(), "invalid multipart boundary");
    }
    // The longest allowed length, 70, must still pass.
    EXPECT_TRUE(multipartOverhead(storagePolicy(), "a.pdf", std::string(70, 'a')));
}

TEST(StripCachePrefix, RemovesOnlyALeadingCacheFolder) {
    struct Case {
        std::string key, want;
    };
    // Only an exact "cache/" at the very start is removed, and only once: "cache/cache/a" becomes
    // "cache/a", while "cache" without the slash stays as it is.
    for (const auto& c :
         {Case{"cache/abc.pdf", "abc.pdf"}, Case{"cache/", ""},
          Case{"store/abc.pdf", "store/abc.pdf"}, Case{"cache", "cache"},
          Case{"xcache/a", "xcache/a"}, Case{"cache/cache/a", "cache/a"}, Case{"", ""}}) {
        EXPECT_EQ(StripCachePrefix(c.key), c.want) << c.key;
    }
}

}  // namespace
}  // namespace shelvora::upload
