/*
 * Checks that cutting, padding and column alignment count characters, not UTF-8 bytes.
 */
#include "output/text.hpp"

#include <gtest/gtest.h>

#include "output/columns.hpp"

namespace shelvora::output {
namespace {

TEST(Ellipsize, CutsByCharactersAndMarksTheCut) {
    EXPECT_EQ(ellipsize("short", 5), "short");
    // The ellipsis counts toward the limit, so 5 leaves four characters of text.
    EXPECT_EQ(ellipsize("longer", 5), "long…");
    EXPECT_EQ(ellipsize("ééééé", 4), "ééé…");
    EXPECT_EQ(ellipsize("ab", 1), "…");
}

TEST(Pad, CountsCharactersNotBytes) {
    EXPECT_EQ(padRight("é", 3), "é  ");
    EXPECT_EQ(padLeft("42", 5), "   42");
    EXPECT_EQ(padLeft("123456", 5), "123456");
    EXPECT_EQ(upperCase("language ñ"), "LANGUAGE Ñ");
}

TEST(AlignedColumns, PadsEveryCellButTheLastOfItsRow) {
    AlignedColumns columns;
    columns.addRow({"Name", "x"});
    columns.addRow({"Längere", "y", "z"});
    columns.addRow({"A", "much longer", "w"});
    // "Längere" is 7 characters wide and the gap is 2, so the second column starts at offset 9 in
    // each row.
    EXPECT_EQ(columns.render(),
              "Name     x\n"
              "Längere  y            z\n"
              "A        much longer  w\n");
}

}  // namespace
}  // namespace shelvora::output
