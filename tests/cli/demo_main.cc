/*
 * Runs the demo tree on the process arguments and exits 1 on failure.
 */
#include <string>
#include <vector>

#include "cli/demo_tree.hpp"

int main(int argc, char** argv) {
    auto root = shelvora::cli::testing::BuildDemoTree();
    auto result = root->execute(std::vector<std::string>(argv + 1, argv + argc));
    return result.status ? 0 : 1;
}
