/*
 * Checks the helpers that turn parsed JSON into display text. renderValue prints scalars and
 * summarises containers, the Join functions, ObjectName and TitleWithID pick named members, and
 * HumanizeBytes scales numbers by 1024. Apart from renderValue, they answer a value of the wrong
 * shape with empty text, not an error.
 */
#include "output/value.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace shelvora::output {
namespace {

using nlohmann::json;

TEST(RenderValue, FormatsEachJsonType) {
    struct Case {
        std::string raw, want;
    };
    // Numbers go through a double: 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
    // prints ending in 992. Whole values that fit a signed 64-bit integer appear in full, as 1e15
    // does, while 2^63 is one too large and takes the exponent form.
    const Case cases[] = {
        {"null", ""},
        {"true", "true"},
        {"false", "false"},
        {"3.0", "3"},
        {"-0.0", "0"},
        {"7", "7"},
        {"12.5", "12.5"},
        {"0.001", "0.001"},
        {"0.00001", "1e-05"},
        {"1234567.5", "1.2345675e+06"},
        {"1e21", "1e+21"},
        {"1e15", "1000000000000000"},
        {"9007199254740993", "9007199254740992"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9.223372036854776e+18"},
        {R"({"a":1})", "{…}"},
        {"[]", "0 items"},
        {"[1]", "1 item"},
        {"[1,2,3]", "3 items"},
        {R"("a\nb\u202ec")", "a bc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderValue(json::parse(c.raw)), c.want) << c.raw;
}

TEST(TitleLabel, UpperCasesOnlyTheFirstCharacter) {
    // "ß" has no single upper-case character and stays, while "ǆ" becomes the full capital, not
    // its title-case form.
    const std::pair<std::string, std::string> cases[] = {
        {"created_at", "Created_at"},
        {"", ""},
        {"ñame", "Ñame"},
        {"ÿ", "Ÿ"},
        {"ωmega", "Ωmega"},
        {"жанр", "Жанр"},
        {"ǆx", "Ǆx"},
        {"ßx", "ßx"},
        {"1st", "1st"},
        {"Id", "Id"},
        {"ő", "Ő"},
        {"ա", "Ա"},
    };
    for (const auto& [key, want] : cases)
        EXPECT_EQ(titleLabel(key), want) << key;
}

TEST(JoinHelpers, PickTheDocumentedMembers) {
    const json ids = json::parse(
        R"([{"type":"isbn","value":"978"},{"type":"","value":"x"},{"type":"doi"},{},5,{"type":1,"value":2}])");
    // An empty type or a missing value still leaves its side of the colon, giving ":x" and "doi:".
    // The empty object, the number and the entry with numeric members are skipped.
    EXPECT_EQ(JoinIdentifiers(ids), "isbn:978, :x, doi:");
    EXPECT_EQ(JoinIdentifiers(json::parse(R"({"type":"isbn"})")), "");

    const json people =
        json::parse(R"([{"name":"Ada"},{"name":""},{"name":3},"Bob",{"name":"Cy"}])");
    EXPECT_EQ(JoinNames(people, "; "), "Ada; Cy");
    EXPECT_EQ(JoinNames(json("Ada"), ", "), "");

    EXPECT_EQ(JoinStrings(json::parse(R"(["a","",1,null,"b"])"), "|"), "a|b");
    EXPECT_EQ(JoinStrings(json::parse("[]"), ","), "");
}

TEST(ObjectNameAndTitleWithID, HandleMissingParts) {
    EXPECT_EQ(ObjectName(json::parse(R"({"name":"Shelf A"})")), "Shelf A");
    EXPECT_EQ(ObjectName(json::parse(R"({"name":7})")), "");
    EXPECT_EQ(ObjectName(json("Shelf")), "");

    // An empty title and a null id count as missing.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"title":"Dune","id":7})", "Dune (#7)"},
        {R"({"title":"Dune"})", "Dune"},
        {R"({"id":7})", "#7"},
        {R"({"id":"ab-1"})", "#ab-1"},
        {R"({"title":"","id":null})", ""},
        {"{}", ""},
        {"[1]", ""},
    };
    for (const auto& [raw, want] : cases)
        EXPECT_EQ(TitleWithID(json::parse(raw)), want) << raw;
}

TEST(HumanizeBytes, ScalesBy1024AndNeverShows1024OfAUnit) {
    const double kb = 1024;
    struct Case {
        json in;
        std::string want;
    };
    // From 1023.95 KB one decimal would round to 1024.0, so the next unit takes over; the double
    // just below still shows 1023.9 KB. Plain bytes are cut to whole numbers, and 5.25 is an exact
    // tie that rounds to the even 5.2. PB is the last unit, so 2^60 stays at 1024 PB.
    const Case cases[] = {
        {0, "0 B"},
        {1023.9, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {std::nextafter(1023.95 * kb, 0.0), "1023.9 KB"},
        {1023.95 * kb, "1 MB"},
        {1048576, "1 MB"},
        {5.25 * kb * kb * kb, "5.2 GB"},
        {std::pow(2.0, 50), "1 PB"},
        {std::pow(2.0, 60), "1024 PB"},
        {-1, ""},
        {"1024", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HumanizeBytes(c.in), c.want) << c.in.dump();
    EXPECT_EQ(HumanizeBytes(1e30), "888178419700125.2 PB");
    const std::string huge = HumanizeBytes(1.7e308);
    // 1.7e308 divided by 2^50 has 294 digits, and " PB" adds three characters; a short fixed
    // buffer could not hold this.
    EXPECT_EQ(huge.size(), 297u) << huge;
    EXPECT_TRUE(huge.starts_with("150990")) << huge;
}

}  // namespace
}  // namespace shelvora::output
