/*
 * Builds the demo command tree, runs one nested command with both streams captured, and checks its
 * status and exact output.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/demo_tree.hpp"

TEST(Smoke, Runs) {
    auto root = shelvora::cli::testing::BuildDemoTree();
    std::ostringstream out, err;
    root->setOut(out);
    root->setErr(err);
    auto r = root->execute({"context", "set", "prod", "--host", "h"});
    EXPECT_TRUE(r.status);
    EXPECT_EQ(out.str(), "demo context set [prod]\n");
}
