/*
 * Tests the presign functions with a lambda in place of the HTTP getter. The lambda records the
 * path and query it is asked for and returns a fixed answer, so the tests cover both the request
 * each function makes and how the answer, or the error, comes back to the caller.
 */
#include "upload/presign.hpp"

#include <gtest/gtest.h>

namespace shelvora::upload {
namespace {

TEST(Presign, EachFileKindAsksItsOwnRouteWithNameAndType) {
    // The functions share one signature, so a single loop covers them; a new file kind needs only
    // a row here.
    const struct {
        PresignMethod presign;
        const char* path;
    } cases[] = {
        {PresignAsset, "/assets/presign"},
        {PresignPublicationCover, "/publications/cover/presign"},
        {PresignUserAvatar, "/users/avatar/presign"},
    };
    for (const auto& c : cases) {
        std::string askedPath;
        http::Query askedQuery;
        BodyGetter get = [&](const core::Context&, std::string_view path,
                             const http::Query& query) -> core::Result<std::string> {
            // The path is copied because a string_view does not own its characters and the check
            // runs after the call.
            askedPath = std::string(path);
            askedQuery = query;
            return std::string(R"({"url":"https://storage.test/b","fields":{"key":"cache/k"}})");
        };
        auto policy = c.presign(core::Context::Background(), get, "a b.pdf", "application/pdf");
        ASSERT_TRUE(policy) << c.path << ": " << policy.error().text();
        EXPECT_EQ(askedPath, c.path);
        // The file name is expected with its space unescaped, and comparing the whole query also
        // catches extra parameters.
        EXPECT_EQ(askedQuery,
                  (http::Query{{"filename", {"a b.pdf"}}, {"type", {"application/pdf"}}}));
        EXPECT_EQ(policy->Fields.at("key"), "cache/k");
    }
}

TEST(Presign, RefusedRequestsAndUnreadableAnswersAreErrors) {
    BodyGetter refused = [](const core::Context&, std::string_view,
                            const http::Query&) -> core::Result<std::string> {
        return core::Fail("HTTP 403: forbidden");
    };
    auto denied = PresignAsset(core::Context::Background(), refused, "f.pdf", "application/pdf");
    ASSERT_FALSE(denied);
    // The getter's own error must come through unchanged, with no decode prefix.
    EXPECT_EQ(denied.error().text(), "HTTP 403: forbidden");

    BodyGetter garbled = [](const core::Context&, std::string_view,
                            const http::Query&) -> core::Result<std::string> {
        // The request succeeds here but the text is not JSON, so the failure must come from
        // decoding.
        return std::string("<html>");
    };
    auto broken = PresignAsset(core::Context::Background(), garbled, "f.pdf", "application/pdf");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("decode presign response: "))
        << broken.error().text();
}

}  // namespace
}  // namespace shelvora::upload
