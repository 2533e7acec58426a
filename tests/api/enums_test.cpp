/*
 * Pins the allowed values of the API's enumerations. kCases states the expected name and value
 * list of each registered enumeration, and the first test compares the registry kAllEnumerations
 * with it by count, by name and value by value. The second test checks the typed string wrappers,
 * whose Valid() takes no argument and so has to know its own list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/enums.hpp"

namespace shelvora::api {
namespace {

struct EnumCase {
    std::string_view name;
    std::vector<std::string_view> allowed;
};

// This and kIdentifierTypes have to stay above kCases, which copies them: globals of one file are
// initialised in order of definition, so from below they would be copied before they had been
// filled.
const std::vector<std::string_view> kPublishableTypes{
    "Article",     "Book",   "Miscellaneous", "Patent", "Periodical",
    "Proceedings", "Report", "Standard",      "Thesis", "Unknown"};
const std::vector<std::string_view> kIdentifierTypes{"doi",  "isbn",    "issn",
                                                     "pmid", "generic", "arxiv_id"};

const std::vector<EnumCase> kCases{
    {"V2AssetRequestFileMetadataMimeType", {"application/pdf"}},
    {"V3AssetRequestFileMetadataMimeType", {"application/pdf"}},
    {"V2AuthorityRequestType", {"person", "organization"}},
    {"V3AuthorityResponseType", {"person", "organization"}},
    {"V2UserCreateRequestAvatarMetadataMimeType", {"image/png", "image/heic", "image/jpeg"}},
    {"V3UserUpdateRequestAvatarMetadataMimeType", {"image/png", "image/heic", "image/jpeg"}},
    {"V2UserCreateRequestAvatarStorage", {"cache"}},
    {"V3UserUpdateRequestAvatarStorage", {"cache"}},
    {"V2UserCreateRequestLocale", {"de", "en"}},
    {"V3UserUpdateRequestLocale", {"de", "en"}},
    {"V2UserCreateRequestRoles", {"admin", "librarian"}},
    {"V3UserUpdateRequestRoles", {"admin", "librarian"}},
    {"V3IdentifierObjectType", kIdentifierTypes},
    {"V3IdentifierResponseObjectType", kIdentifierTypes},
    {"V3PublicationCreateRequestCoverMetadataMimeType", {"image/png", "image/jpeg", "image/webp"}},
    {"V3PublicationUpdateRequestCoverMetadataMimeType", {"image/png", "image/jpeg", "image/webp"}},
    {"V3PublicationCreateRequestCoverStorage", {"cache"}},
    {"V3PublicationUpdateRequestCoverStorage", {"cache"}},
    {"V3PublicationCreateRequestPublishableType", kPublishableTypes},
    {"V3PublicationUpdateRequestPublishableType", kPublishableTypes},
    {"V3PublishableRequestKind", {"amendment", "draft", "normal", "other"}},
    {"V3PublishableRequestStatus", {"active", "withdrawn"}},
    {"V3TaskUpdateRequestPriority", {"low", "medium", "high"}},
    {"V3TaskUpdateRequestStatus",
     {"open", "in_progress", "in_review", "done", "cancelled", "ignored"}},
};

// Null for an unknown name, so the caller must check before reading the result.
const Enumeration* find(std::string_view name) {
    for (const Enumeration* e : kAllEnumerations) {
        if (e->name == name)
            return e;
    }
    return nullptr;
}

// Flips the case of the first letter in either direction, so the result differs from the input:
// "doi" gives "Doi", and "Article" gives "article" (65 + 32 = 97). The input must be non-empty and
// begin with an ASCII letter.
std::string upperFirst(std::string_view s) {
    std::string out(s);
    out[0] = static_cast<char>(out[0] >= 'a' && out[0] <= 'z' ? out[0] - 32 : out[0] + 32);
    return out;
}

TEST(Enumerations, EveryEnumerationAcceptsExactlyItsValues) {
    // Equal counts, together with finding each of the distinct names in kCases below, mean that no
    // registered enumeration goes unlisted. Adding one needs a new row.
    ASSERT_EQ(kAllEnumerations.size(), kCases.size());
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name));
        const Enumeration* e = find(c.name);
        ASSERT_NE(e, nullptr);
        // Vector comparison, so the order of the values counts as well as their presence.
        EXPECT_EQ(std::vector<std::string_view>(e->values.begin(), e->values.end()), c.allowed);
        for (std::string_view value : c.allowed) {
            EXPECT_TRUE(e->Valid(value)) << value;
            // Exact match only: no case folding, no trimming.
            EXPECT_FALSE(e->Valid(upperFirst(value))) << value;
            EXPECT_FALSE(e->Valid(std::string(value).append(" "))) << value;
            EXPECT_FALSE(e->Valid(std::string(" ").append(value))) << value;
        }
        // None of the lists above has an empty value.
        EXPECT_FALSE(e->Valid(""));
    }
}

TEST(Enumerations, TypedValuesCheckTheirOwnList) {
    EXPECT_TRUE(V3PublicationCreateRequestPublishableType("Book").Valid());
    EXPECT_FALSE(V3PublicationCreateRequestPublishableType("book").Valid());
    // Covers take WebP but not HEIC; avatars the other way round.
    EXPECT_TRUE(V3PublicationUpdateRequestCoverMetadataMimeType("image/webp").Valid());
    EXPECT_FALSE(V3PublicationUpdateRequestCoverMetadataMimeType("image/heic").Valid());
    EXPECT_TRUE(V3UserUpdateRequestAvatarMetadataMimeType("image/heic").Valid());
    EXPECT_FALSE(V2UserCreateRequestAvatarMetadataMimeType("image/webp").Valid());
    EXPECT_TRUE(V3TaskUpdateRequestStatus("in_review").Valid());
    // Spelled with a hyphen where the listed value has an underscore.
    EXPECT_FALSE(V3TaskUpdateRequestStatus("in-review").Valid());
}

}  // namespace
}  // namespace shelvora::api
