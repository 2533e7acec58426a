#include "platform/password.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "platform/cancel_pipe.hpp"
#include "platform/os_error.hpp"

namespace shelvora::platform {

namespace {

// What a signal handler needs to put the terminal back; written before the handlers go in.
std::atomic<int> g_echoFd{-1};
termios g_echoSettings{};

extern "C" void restoreTerminalAndDie(int sig) {
    if (int fd = g_echoFd.load(); fd >= 0)
        ::tcsetattr(fd, TCSANOW, &g_echoSettings);
    ::signal(sig, SIG_DFL);
    ::raise(sig);  // blocked until this handler returns, then the default action ends us
}

// Signals that end the process by default. While echo is off, each one still at its default
// disposition restores the terminal first; a handler someone else installed (the signal
// capture turns SIGINT and SIGTERM into cancellation) is left alone.
constexpr std::array<int, 4> kTerminatingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class EchoOff {
  public:
    EchoOff(int fd, const termios& saved) : fd_(fd), saved_(saved) {
        g_echoSettings = saved;
        g_echoFd.store(fd);
        struct sigaction restore {};
        restore.sa_handler = restoreTerminalAndDie;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < kTerminatingSignals.size(); ++i) {
            struct sigaction current {};
            ::sigaction(kTerminatingSignals[i], nullptr, &current);
            installed_[i] = current.sa_handler == SIG_DFL;
            if (installed_[i])
                ::sigaction(kTerminatingSignals[i], &restore, &previous_[i]);
        }
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ICANON | ISIG;
        quiet.c_iflag |= ICRNL;
        ::tcsetattr(fd, TCSANOW, &quiet);
    }
    ~EchoOff() {
        ::tcsetattr(fd_, TCSANOW, &saved_);
        for (std::size_t i = 0; i < kTerminatingSignals.size(); ++i)
            if (installed_[i])
                ::sigaction(kTerminatingSignals[i], &previous_[i], nullptr);
        g_echoFd.store(-1);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_;
    std::array<bool, kTerminatingSignals.size()> installed_{};
    std::array<struct sigaction, kTerminatingSignals.size()> previous_{};
};

// One password read at a time: the signal handlers share one saved terminal state.
std::mutex g_readMu;

}  // namespace

core::Result<std::string> ReadPassword(const core::Context& ctx, int fd,
                                       const std::function<void()>& prompt) {
    std::lock_guard lock(g_readMu);
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0)
        return core::Fail(MakeSysError("read password", errno));
    CancelPipe cancel(ctx);
    if (!cancel.ok())
        return core::Fail(MakeSysError("read password", errno));
    EchoOff echoOff(fd, saved);
    if (prompt)
        prompt();

    std::string line;
    while (true) {
        if (auto err = ctx.err())
            return core::Fail(*err);
        auto ready = cancel.waitReadable(fd, "read password");
        if (!ready)
            return core::Fail(ready.error());
        if (!*ready)
            continue;  // the context ended; reported at the top of the loop
        char c = 0;
        auto n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return core::Fail(MakeSysError("read password", errno));
        }
        if (n == 0) {
            if (!line.empty())
                return line;
            return core::Fail("read password: end of input");
        }
        if (c == '\n')
            return line;
        if (c == '\b') {
            if (!line.empty())
                line.pop_back();
            continue;
        }
        line.push_back(c);
    }
}

}  // namespace shelvora::platform
