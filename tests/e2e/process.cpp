/*
 * Starts a program with posix_spawn, feeds its standard input, collects its output and reports how
 * it ended; it also makes the temporary home the tests run in. The constructor wires pipes or a
 * terminal to the child's three streams and keeps the parent's ends in in_ and fds_. From then on
 * output moves through readSome into result_, whether readUntil or finish asks for it, and finish
 * hands result_ over. A descriptor or process id of -1 means closed or already reaped, and later
 * calls skip it.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace shelvora::testing {
namespace {

// The pointers lead into texts, so it must outlive the spawn call and not change before it.
// posix_spawn finds the end of each list by the final null.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The two ends of an output: a pipe, or a terminal without output processing.
void openOutput(int terminalColumns, int ends[2]) {
    if (terminalColumns <= 0) {
        if (::pipe2(ends, O_CLOEXEC))
            throw std::runtime_error("pipe failed");
        return;
    }
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(terminalColumns);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size))
        throw std::runtime_error("openpty failed");
    // With OPOST on, the terminal could turn each newline into a carriage return and newline,
    // bytes the program never wrote.
    termios mode{};
    ::tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ends[0] = master;
    ends[1] = slave;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, int terminalColumns,
                           bool terminalInput, bool terminalError) {
    int inPipe[2], outEnds[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    // terminalError forces a pipe here; terminalInput asks for a terminal of at least 80 columns,
    // so 0 becomes 80 and 120 stays; otherwise 0 means a pipe.
    openOutput(terminalError   ? 0
               : terminalInput ? std::max(terminalColumns, 80)
                               : terminalColumns,
               outEnds);
    openOutput(terminalError ? std::max(terminalColumns, 80) : 0, errPipe);
    if (terminalInput) {
        // The terminal takes the place of both pipes: typing goes to its master side.
        for (int fd : {inPipe[0], inPipe[1], errPipe[0], errPipe[1]})
            ::close(fd);
        // Separate duplicates let in_ and fds_ be closed on their own. With errPipe[0] at -1,
        // readSome polls the terminal alone, where both outputs arrive.
        inPipe[0] = ::fcntl(outEnds[1], F_DUPFD_CLOEXEC, 0);
        inPipe[1] = ::fcntl(outEnds[0], F_DUPFD_CLOEXEC, 0);
        errPipe[0] = -1;
        errPipe[1] = ::fcntl(outEnds[1], F_DUPFD_CLOEXEC, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    auto argv = pointersTo(argStrings);
    auto envp = pointersTo(envStrings);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent drops its copies of the child's ends below; a write end left open here would keep
    // read from ever reporting the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outEnds[1]);
    ::close(errPipe[1]);
    in_ = inPipe[1];
    fds_[0] = outEnds[0];
    fds_[1] = errPipe[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("spawn failed: " + program);
    }
}

ChildProcess::~ChildProcess() {
    closeStdin();
    for (int& fd : fds_) {
        if (fd >= 0)
            ::close(fd);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::writeStdin(std::string_view text) {
    // A program that closes its input early must fail the write, not end the test binary.
    static const bool pipeSignalIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeSignalIgnored;
    while (!text.empty()) {
        auto n = ::write(in_, text.data(), text.size());
        if (n <= 0)
            return;  // the program stopped reading; what it got is what it gets
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Can be called again, as finish and the destructor do. With terminal input this closes only one
// duplicate of the master side, so the program sees no end of input from it.
void ChildProcess::closeStdin() {
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

void ChildProcess::signal(int sig) const {
    // Without the guard, a pid_ of -1 would make kill signal every process this user may reach.
    if (pid_ > 0)
        ::kill(pid_, sig);
}

bool ChildProcess::readSome() {
    pollfd polled[2];
    std::string* sinks[2] = {&result_.out, &result_.err};
    int count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
        if (fds_[i] >= 0) {
            polled[count] = {fds_[i], POLLIN, 0};
            which[count++] = i;
        }
    }
    if (count == 0)
        return false;
    if (::poll(polled, static_cast<nfds_t>(count), -1) < 0)
        return errno == EINTR;
    char buf[65536];
    for (int p = 0; p < count; ++p) {
        // Any event counts, not just POLLIN: a closed far end may show up as POLLHUP alone, and
        // the read below then finds the end.
        if (polled[p].revents == 0)
            continue;
        int i = which[p];
        auto n = ::read(fds_[i], buf, sizeof buf);
        if (n > 0) {
            sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // End of a pipe, or EIO from a terminal whose other side is closed.
            ::close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::readUntil(const std::function<bool(const std::string&)>& done) {
    while (!done(result_.out)) {
        if (!readSome())
            return false;
    }
    return true;
}

// Input closes first so that a program reading to its end can stop, and both outputs are drained
// before waitpid, since a program blocked on a full pipe never exits. Call it once: it reaps the
// child and moves the result out.
ProcessResult ChildProcess::finish() {
    closeStdin();
    while (readSome()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal gets the number a shell would give: SIGKILL becomes 128 + 9 = 137.
    result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return std::move(result_);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& stdinText) {
    ChildProcess child(program, args, env);
    // The inputs used in tests are small enough for the pipe's buffer.
    child.writeStdin(stdinText);
    return child.finish();
}

std::string ShelvoraBinary() {
    return std::string(SHELVORA_BINARY_DIR) + "/shelvora";
}

TempHome::TempHome() {
    // mkdtemp writes the chosen name over the X's, so the buffer has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "shelvora-e2e-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
}

TempHome::~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::map<std::string, std::string> TempHome::env() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", path ? path : "/usr/bin:/bin"},
            {"HOME", path_.string()},
            {"XDG_CONFIG_HOME", (path_ / ".config").string()}};
}

}  // namespace shelvora::testing
