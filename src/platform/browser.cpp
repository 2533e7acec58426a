/*
 * Turns a browser setting into argument lists and starts the first one that works. browserCommands
 * splits the setting at ":" and commandWords splits each part into words holding the URL. For each
 * list, start finds the program through lookPath and hands it to startDetached, which forks twice
 * and waits just long enough to learn whether the exec succeeded. A failure at any of these steps
 * moves OpenInBrowser on to the next command, and the last error is what the caller sees.
 */
#include "platform/browser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/text.hpp"
#include "platform/os_error.hpp"

// The browser inherits this process's own environment; the `env` passed around here supplies
// BROWSER and PATH for the lookup.
extern char** environ;

namespace shelvora::platform {

namespace {

// Splits one command of $BROWSER into words, putting the URL in place of "%s".
std::vector<std::string> commandWords(std::string_view command, std::string_view url) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: '' sets it without adding a character, so an
    // empty argument is kept.
    bool inWord = false;
    bool sawURL = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (quote == 0 && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::exchange(word, {}));
            inWord = false;
            continue;
        }
        inWord = true;
        // Inside quotes the other quote character is ordinary text, and blanks no longer split.
        // With URL u, the command view "it's a" %s becomes the three words view, it's a, and u.
        if (c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == '%' && i + 1 < command.size() && command[i + 1] == 's') {
            word.append(url);
            sawURL = true;
            ++i;
        } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
            word.push_back('%');
            ++i;
        } else {
            word.push_back(c);
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    // A command of blanks alone stays empty instead of becoming the bare URL, which lets the
    // caller skip it.
    if (!words.empty() && !sawURL)
        words.emplace_back(url);
    return words;
}

// The program's path: a name with a "/" as it is, any other through the PATH of `env`.
core::Result<std::string> lookPath(const std::string& name, const core::Env& env) {
    // The regular-file test matters because directories usually carry execute permission too.
    auto executable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
        if (executable(name))
            return name;
        return core::Fail("exec: " + core::Quote(name) + ": not an executable file");
    }
    std::string path = env.value("PATH");
    std::size_t start = 0;
    // "<=" lets an empty last element count: "/bin:" yields "/bin" and then "", which stands for
    // the current directory. An empty PATH likewise tries "./name".
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (executable(candidate))
            return candidate;
        start = end + 1;
    }
    return core::Fail("exec: " + core::Quote(name) + ": executable file not found in $PATH");
}

// Starts the program through a short-lived intermediate child, so the browser is adopted by
// init and never lingers as a zombie of ours. A failed exec reports its errno through a pipe
// that a successful exec closes.
core::Status startDetached(const std::string& program, const std::vector<std::string>& argv) {
    // Built before the fork, since allocating memory in the child could hang on a lock another
    // thread held. The pointers borrow from `argv`, which outlives the exec.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    // Close-on-exec applies to this descriptor but not to the copies dup2 makes, so the browser
    // keeps just its three standard streams.
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return core::Fail(MakeOSError("open", "/dev/null", errno));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(devNull);
        return core::Fail(MakeSysError("pipe", err));
    }
    // Between fork and exec only async-signal-safe calls: another thread may hold any lock.
    pid_t child = ::fork();
    if (child == 0) {
        // The intermediate child exits at once whether or not this fork worked; if it failed, its
        // errno takes the same route as an exec failure.
        pid_t browser = ::fork();
        if (browser != 0) {
            if (browser < 0) {
                int err = errno;
                [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
            }
            ::_exit(0);
        }
        ::setsid();
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execve(program.c_str(), args.data(), environ);
        int err = errno;
        [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    // Saved before the close calls below, which may overwrite errno.
    int forkErr = errno;
    ::close(devNull);
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return core::Fail(MakeSysError("fork", forkErr));
    }
    // Reaps the intermediate child, which exits right after its own fork, so this wait is short.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int execErr = 0;
    ssize_t got;
    // Blocks until the write end is closed everywhere, hence the parent's own close above. A
    // successful exec gives 0 bytes; a failure gives one whole int.
    while ((got = ::read(report[0], &execErr, sizeof execErr)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execErr))
        return core::Fail(MakeOSError("exec", program, execErr));
    return {};
}

// `argv` must not be empty; browserCommands guarantees that by dropping empty lists.
core::Status start(const std::vector<std::string>& argv, const core::Env& env) {
    auto program = lookPath(argv.front(), env);
    if (!program)
        return core::Fail(program.error());
    return startDetached(*program, argv);
}

}  // namespace

namespace detail {

std::vector<std::vector<std::string>> browserCommands(std::string_view browserVar,
                                                      std::string_view url) {
    std::vector<std::vector<std::string>> commands;
    std::size_t start = 0;
    // The split at ":" happens before quotes are read, so a colon inside quotes also ends a
    // command. Empty parts, as in "a::b", are skipped.
    while (start <= browserVar.size()) {
        auto end = browserVar.find(':', start);
        if (end == std::string_view::npos)
            end = browserVar.size();
        if (auto words = commandWords(browserVar.substr(start, end - start), url); !words.empty())
            commands.push_back(std::move(words));
        start = end + 1;
    }
    // Also reached when the variable holds nothing but blanks and colons.
    if (commands.empty())
        commands.push_back({"xdg-open", std::string(url)});
    return commands;
}

}  // namespace detail

core::Status OpenInBrowser(std::string_view url, const core::Env& env) {
    core::Status outcome = core::Fail("no browser command");
    for (const auto& argv : detail::browserCommands(env.value("BROWSER"), url)) {
        outcome = start(argv, env);
        // Success means the program was started; its later exit status is not seen here.
        if (outcome)
            return outcome;
    }
    return outcome;
}

}  // namespace shelvora::platform
