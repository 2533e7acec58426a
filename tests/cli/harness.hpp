#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "cli/command.hpp"
#include "cli/demo_tree.hpp"

namespace shelvora::cli::testing {

struct RunOutcome {
    std::string out, err;
    Command* command = nullptr;
    core::Status status;
    std::string errorText() const { return status ? "" : status.error().text(); }
};

// Executes `args` against `root` with captured streams.
inline RunOutcome RunTree(Command& root, const Args& args) {
    std::ostringstream out, err;
    root.setOut(out);
    root.setErr(err);
    auto result = root.execute(args);
    return RunOutcome{out.str(), err.str(), result.command, result.status};
}

// The demo tree with the framework's own error and usage printing switched off, the way a
// program that prints its final error itself configures its root.
inline std::unique_ptr<Command> QuietDemoTree() {
    auto root = BuildDemoTree();
    root->silenceErrors = true;
    root->silenceUsage = true;
    return root;
}

}  // namespace shelvora::cli::testing
