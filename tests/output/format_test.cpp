/*
 * Holds the output format names to exactly table and json, refusing other cases, surrounding
 * spaces and shortened names.
 */
#include "output/format.hpp"

#include <gtest/gtest.h>

#include "apierr/apierr.hpp"

namespace shelvora::output {
namespace {

TEST(Parse, AcceptsExactlyTableAndJson) {
    EXPECT_EQ(Parse("table").value(), Format::Table);
    EXPECT_EQ(Parse("json").value(), Format::Json);
    for (std::string_view bad : {"", "JSON", " json", "yaml", "tab"}) {
        auto got = Parse(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().text(),
                  "invalid output format \"" + std::string(bad) + "\": want table or json");
        // The exit code is derived from the error itself, so a wrong name must yield 2.
        EXPECT_EQ(apierr::ExitCode(&got.error()), 2) << bad;
    }
}

}  // namespace
}  // namespace shelvora::output
