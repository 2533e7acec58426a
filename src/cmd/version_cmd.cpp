/*
 * Prints the build metadata as one text line or as JSON, both taken from the same resolved object.
 */
#include "cmd/build_info.hpp"
#include "cmd/commands.hpp"
#include "cmd/results.hpp"

namespace shelvora::cmd {

// The factory is unnamed because nothing here needs it; the callback captures nothing and works
// from compiled-in data.
std::unique_ptr<cli::Command> newVersionCmd(const Factory&) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "version";
    cmd->example =
        "  shelvora version\n"
        "  shelvora version -o json --jq .version";
    cmd->shortHelp = "Print version and build metadata";
    cmd->args = cli::NoArgs();
    cmd->run = [](cli::Command& self, const cli::Args&) -> core::Status {
        auto info = resolveBuildInfo(compiledBuildSettings(), compiledMetadataReader());
        return writeDataResult(self, info.toJSON(), {info.String()});
    };
    return cmd;
}

}  // namespace shelvora::cmd
