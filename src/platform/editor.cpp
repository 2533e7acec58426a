/*
 * Supports handing text to an interactive program: one function makes an empty temporary file, the
 * other runs a program in the foreground and waits for it. The caller owns the file and has to
 * delete it.
 */
#include "platform/editor.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os_error.hpp"

extern char** environ;

namespace shelvora::platform {

core::Result<std::string> CreateTempFile(std::string_view prefix, std::string_view suffix) {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    // Reached, for example, when TMPDIR names something that is not a directory.
    if (ec)
        dir = "/tmp";
    // mkstemps replaces the six X characters in place, so `path` ends up holding the real name;
    // the suffix length tells it where they are.
    std::string path = (dir / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
    // mkstemps creates the file with mode 0600.
    int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return core::Fail(MakeOSError("open", path, errno));
    ::close(fd);
    return path;
}

core::Status RunInteractive(const std::vector<std::string>& argv) {
    if (argv.empty())
        return core::Fail("no program to run");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (rc != 0)
        return core::Fail(MakeOSError("exec", argv[0], rc));
    int status = 0;
    // A signal caught by this process may interrupt the wait without the child having ended.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return core::Fail(MakeOSError("wait", argv[0], errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFSIGNALED(status))
        return core::Fail(std::string("signal: ") + ::strsignal(WTERMSIG(status)));
    return core::Fail("exit status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace shelvora::platform
