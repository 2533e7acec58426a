/*
 * Pins how a JSON presign answer becomes a Policy and which answers are refused. DecodePresign is
 * lenient about missing members but strict about wrong types, and RequiredKey then makes the one
 * check that decoding leaves out: that the fields hold a usable key.
 */
#include "upload/policy.hpp"

#include <gtest/gtest.h>

namespace shelvora::upload {
namespace {

// The unknown member "extra" is skipped whatever its type, and the method keeps the case it came
// in.
TEST(DecodePresign, ReadsEveryMemberCaseInsensitively) {
    auto policy = DecodePresign(R"({
        "URL": "https://storage.test/b", "Method": "post", "extra": [1, 2],
        "fields": {"key": "cache/k1", "policy": "p"},
        "HEADERS": {"x-amz-acl": "private"}
    })");
    ASSERT_TRUE(policy) << policy.error().text();
    EXPECT_EQ(policy->URL, "https://storage.test/b");
    EXPECT_EQ(policy->Method, "post");
    EXPECT_EQ(policy->Fields,
              (std::map<std::string, std::string>{{"key", "cache/k1"}, {"policy", "p"}}));
    EXPECT_EQ(policy->Headers, (std::map<std::string, std::string>{{"x-amz-acl", "private"}}));
}

TEST(DecodePresign, MissingMembersStayEmpty) {
    // A null document counts as an empty object, and a null member as a missing one.
    for (const std::string body : {"{}", "null", R"({"url":null,"fields":null})"}) {
        auto policy = DecodePresign(body);
        ASSERT_TRUE(policy) << body;
        EXPECT_TRUE(policy->URL.empty() && policy->Method.empty());
        EXPECT_TRUE(policy->Fields.empty() && policy->Headers.empty());
    }
}

TEST(DecodePresign, WrongShapesAreDecodeErrors) {
    struct Case {
        std::string body, text;
    };
    // The error text gives the path to the bad value, such as fields.key for a nested one, and no
    // path when the document itself has the wrong type.
    const std::vector<Case> cases = {
        {"[]", "decode presign response: want an object, got array"},
        {R"({"url": 5})", "decode presign response: url: want a string, got number"},
        {R"({"fields": {"key": 7}})",
         "decode presign response: fields.key: want a string, got number"},
        {R"({"headers": "x"})", "decode presign response: headers: want an object, got string"},
    };
    for (const auto& c : cases) {
        auto policy = DecodePresign(c.body);
        ASSERT_FALSE(policy) << c.body;
        EXPECT_EQ(policy.error().text(), c.text);
    }
    // Only the prefix is checked for truncated JSON, so the wording of the syntax error may
    // change.
    auto broken = DecodePresign("{\"url\":");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text().starts_with("decode presign response: "));
}

TEST(RequiredKey, MissingOrEmptyKeyStopsTheFlow) {
    Policy policy;
    policy.Fields = {{"policy", "p"}};
    EXPECT_EQ(RequiredKey(policy).error().text(), "presign response missing required 'key' field");
    // An empty key is refused just like a missing one.
    policy.Fields["key"] = "";
    EXPECT_FALSE(RequiredKey(policy));
    policy.Fields["key"] = "cache/k";
    EXPECT_EQ(RequiredKey(policy).value(), "cache/k");
}

}  // namespace
}  // namespace shelvora::upload
