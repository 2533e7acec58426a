#include "cli/man.hpp"
#include "cmd/build_info.hpp"
#include "cmd/commands.hpp"
#include "platform/file_system.hpp"

namespace shelvora::cmd {

// The build writes the manual pages with this command, from the tree the binary itself runs,
// so they always match --help. Hidden: it is for packaging, not for users.
std::unique_ptr<cli::Command> newManCmd(const Factory&) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "__man <dir>";
    cmd->shortHelp = "Write the manual pages into a folder";
    cmd->hidden = true;
    cmd->args = cli::ExactArgs(1);
    // The pages describe the program, not this machine's configuration.
    cmd->persistentPreRun = [](cli::Command&, const cli::Args&) { return core::Status(); };
    cmd->run = [](cli::Command& self, const cli::Args& args) -> core::Status {
        auto info = resolveBuildInfo(compiledBuildSettings(), compiledMetadataReader());
        auto& fs = platform::RealFileSystem();
        const std::string& dir = args[0];
        if (auto made = fs.makeDirs(dir, 0755); !made)
            return made;
        for (const auto& page : cli::ManPages(self.root(), "shelvora " + info.Version)) {
            auto written =
                platform::WriteFileAtomic(fs, dir, page.fileName, page.text, ".man-", ".tmp", 0644);
            if (!written)
                return written;
        }
        return {};
    };
    return cmd;
}

}  // namespace shelvora::cmd
