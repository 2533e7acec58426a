/*
 * Checks how coerceTypes turns the text of a top-level member into the kind its schema names:
 * boolean, integer or number. The two tables build a body with one member, convert it, and compare
 * either the new value or the usage error, which names the member and quotes the text. Values that
 * are not texts, unknown members and nested members come back as they were, and without a schema
 * nothing is converted.
 */
#include <string>

#include <gtest/gtest.h>

#include "api/api.hpp"
#include "apierr/apierr.hpp"
#include "dtoshape/coerce.hpp"

namespace shelvora::dtoshape {
namespace {

// No registered record has a floating-point member, so numbers are checked against a table
// made for the purpose.
const api::Schema& numberSchema() {
    // The schema is static because the tables below keep references to it, which must stay valid
    // after this function returns.
    static const api::Schema schema{"measure", {{"ratio", {.kind = api::Kind::Number}}}};
    return schema;
}

nlohmann::json body(std::string_view key, std::string value) {
    // The value goes in as a JSON string, since that is the form coerceTypes converts.
    return nlohmann::json{{std::string(key), std::move(value)}};
}

TEST(CoerceTypes, ConvertsTextsOfTypedTopLevelMembers) {
    struct Case {
        const api::Schema& schema;
        std::string_view key;
        std::string text;
        nlohmann::json want;
    };
    const api::Schema& hardCopy = api::SchemaOf<api::V2HardCopyCreateRequest>();
    // Booleans accept a fixed set of spellings and not just any mix of cases: tRUE is refused in
    // the next test. Integers may carry a sign and reach both ends of the 64-bit range. Numbers
    // may leave out the digit before the point, as in +.5.
    const Case cases[] = {
        {hardCopy, "reference_book", "1", true},
        {hardCopy, "reference_book", "t", true},
        {hardCopy, "reference_book", "T", true},
        {hardCopy, "reference_book", "TRUE", true},
        {hardCopy, "reference_book", "true", true},
        {hardCopy, "reference_book", "True", true},
        {hardCopy, "reference_book", "0", false},
        {hardCopy, "reference_book", "f", false},
        {hardCopy, "reference_book", "F", false},
        {hardCopy, "reference_book", "FALSE", false},
        {hardCopy, "reference_book", "false", false},
        {hardCopy, "reference_book", "False", false},
        {hardCopy, "publication_id", "12", 12},
        {hardCopy, "publication_id", "+12", 12},
        {hardCopy, "publication_id", "-3", -3},
        {hardCopy, "publication_id", "9223372036854775807", INT64_MAX},
        {hardCopy, "publication_id", "-9223372036854775808", INT64_MIN},
        // Texts stay texts where the schema wants text.
        {hardCopy, "shelfmark", "12", "12"},
        {api::SchemaOf<api::V3PublicationCreateRequest>(), "title", "12", "12"},
        {numberSchema(), "ratio", "2.5", 2.5},
        {numberSchema(), "ratio", "-1e3", -1000.0},
        {numberSchema(), "ratio", "+.5", 0.5},
        {numberSchema(), "ratio", "7", 7.0},
        {numberSchema(), "ratio", "1E-2", 0.01},
    };
    for (const auto& c : cases) {
        auto out = coerceTypes(body(c.key, c.text), &c.schema);
        ASSERT_TRUE(out) << c.key << "=" << c.text << ": " << out.error().text();
        EXPECT_EQ(out->at(std::string(c.key)), c.want) << c.key << "=" << c.text;
        // nlohmann compares numbers by value across their types, so an integer 7 would equal the
        // wanted 7.0. Only this check shows that ratio became a float and publication_id an
        // integer.
        EXPECT_EQ(out->at(std::string(c.key)).type(), c.want.type()) << c.key << "=" << c.text;
    }
}

TEST(CoerceTypes, TextsThatDoNotConvertAreUsageErrors) {
    struct Case {
        const api::Schema& schema;
        std::string_view key;
        std::string text;
        std::string_view error;
    };
    const api::Schema& hardCopy = api::SchemaOf<api::V2HardCopyCreateRequest>();
    // 9223372036854775808 is one past the 64-bit maximum and 1e400 is beyond the largest double;
    // both are refused, not clamped or turned into infinity. The whole text has to be the number,
    // so a leading space, a line break at the end, a second sign or a decimal comma also fails.
    // The message quotes the text with escapes, which is why the line break appears there as \n.
    const Case cases[] = {
        {hardCopy, "reference_book", "yes",
         R"(--set reference_book expects a boolean (true/false), got "yes")"},
        {hardCopy, "reference_book", "",
         R"(--set reference_book expects a boolean (true/false), got "")"},
        {hardCopy, "reference_book", "tRUE",
         R"(--set reference_book expects a boolean (true/false), got "tRUE")"},
        {hardCopy, "publication_id", "1.0",
         R"(--set publication_id expects an integer, got "1.0")"},
        {hardCopy, "publication_id", "9223372036854775808",
         R"(--set publication_id expects an integer, got "9223372036854775808")"},
        {hardCopy, "publication_id", " 1", R"(--set publication_id expects an integer, got " 1")"},
        {hardCopy, "publication_id", "0x10",
         R"(--set publication_id expects an integer, got "0x10")"},
        {hardCopy, "publication_id", "+-1",
         R"(--set publication_id expects an integer, got "+-1")"},
        {hardCopy, "publication_id", "1\n",
         R"(--set publication_id expects an integer, got "1\n")"},
        {numberSchema(), "ratio", "inf", R"(--set ratio expects a number, got "inf")"},
        {numberSchema(), "ratio", "NaN", R"(--set ratio expects a number, got "NaN")"},
        {numberSchema(), "ratio", "1e400", R"(--set ratio expects a number, got "1e400")"},
        {numberSchema(), "ratio", "0x1p3", R"(--set ratio expects a number, got "0x1p3")"},
        {numberSchema(), "ratio", "1,5", R"(--set ratio expects a number, got "1,5")"},
    };
    for (const auto& c : cases) {
        auto out = coerceTypes(body(c.key, c.text), &c.schema);
        ASSERT_FALSE(out) << c.key << "=" << c.text;
        EXPECT_EQ(out.error().text(), c.error);
        EXPECT_NE(core::As<apierr::UsageError>(out.error()), nullptr);
    }
}

TEST(CoerceTypes, LeavesEverythingElseAlone) {
    const api::Schema& hardCopy = api::SchemaOf<api::V2HardCopyCreateRequest>();
    // Values that already have a kind, unknown members, and nested members are not converted.
    auto in = nlohmann::json::parse(
        R"({"reference_book":false,"publication_id":4.0,"other":"yes","location":{"x":"1"}})");
    auto out = coerceTypes(in, &hardCopy);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, in);
    // The same yes that fails for a top-level reference_book passes here, because it sits inside
    // an element of hard_copies.
    auto publication = nlohmann::json::parse(R"({"hard_copies":[{"reference_book":"yes"}]})");
    auto kept = coerceTypes(publication, &api::SchemaOf<api::V3PublicationCreateRequest>());
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, publication);
    // Without a schema nothing is checked at all.
    auto unchecked = coerceTypes(body("reference_book", "yes"), nullptr);
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(unchecked->at("reference_book"), "yes");
    // The first nullptr becomes a JSON null body, which has no members to convert and must come
    // back as null, not as an error or an empty object.
    auto null = coerceTypes(nullptr, &hardCopy);
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->is_null());
}

}  // namespace
}  // namespace shelvora::dtoshape
