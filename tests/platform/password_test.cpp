/*
 * Runs ReadPassword on a pseudo-terminal and checks the line it returns and whether echo is on
 * again afterwards. The read blocks, so most tests run it on a second thread, wait until it has
 * had time to switch echo off, and then type on the master side. The signal test uses a child
 * process instead, because the signal has to end the reader. Echo is checked on the slave side,
 * whose settings belong to the terminal and are shared by all who have it open.
 */
#include "platform/password.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace shelvora::platform {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the test types on `master`, the code under test reads `slave`.
class Pty : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
    }

    void type(const std::string& text) const {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the terminal showed (echo), waiting briefly for it.
    std::string shown() const {
        std::string out;
        char buffer[256];
        // Five rounds of 20 ms, because echoed text may take a moment to arrive.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(20ms);
            pollfd p{master_, POLLIN, 0};
            // Polling with no timeout before each read keeps the read from blocking when nothing
            // was echoed.
            while (::poll(&p, 1, 0) == 1) {
                auto n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0)
                    return out;
                out.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return out;
    }
    bool echoOn() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return (t.c_lflag & ECHO) != 0;
    }

    int master_ = -1;
    int slave_ = -1;
};

TEST_F(Pty, ReadsOneLineWithoutEchoAndRestoresTheTerminal) {
    ASSERT_TRUE(echoOn());
    auto read = std::async(std::launch::async,
                           [this] { return ReadPassword(core::Context::Background(), slave_); });
    // Typing sooner could reach the terminal while echo is still on, and the password would then
    // be shown.
    std::this_thread::sleep_for(50ms);
    // Spaces are kept, a backspace (^H) takes back one character, "\r" is read as a line end.
    type("  p\x01s\bw d \r");
    auto password = read.get();
    ASSERT_TRUE(password) << password.error().text();
    // The backspace removes only the "s"; the control character \x01 before it is kept as part of
    // the password.
    EXPECT_EQ(*password, "  p\x01w d ");
    EXPECT_EQ(shown().find('p'), std::string::npos) << "the password was echoed";
    EXPECT_TRUE(echoOn());

    // An empty line is an empty password.
    auto empty = std::async(std::launch::async,
                            [this] { return ReadPassword(core::Context::Background(), slave_); });
    type("\n");
    ASSERT_TRUE(empty.get());
}

TEST_F(Pty, EndOfInputEndsTheLineOrFailsWithoutOne) {
    auto partial = std::async(std::launch::async,
                              [this] { return ReadPassword(core::Context::Background(), slave_); });
    std::this_thread::sleep_for(50ms);
    type("abc\x04\x04");  // ^D after text hands the text over; a second ^D is end of input
    auto got = partial.get();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, "abc");

    auto nothing = std::async(std::launch::async,
                              [this] { return ReadPassword(core::Context::Background(), slave_); });
    std::this_thread::sleep_for(50ms);
    // With no text before it, ^D is end of input. That is an error, unlike an empty line, which is
    // an empty password.
    type("\x04");
    auto refused = nothing.get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "read password: end of input");
    EXPECT_TRUE(echoOn());
}

TEST_F(Pty, CancellationEndsTheWaitAndRestoresTheTerminal) {
    auto [ctx, cancel] = core::WithCancel(core::Context::Background());
    auto read = std::async(std::launch::async,
                           [this, readCtx = ctx] { return ReadPassword(readCtx, slave_); });
    std::this_thread::sleep_for(50ms);
    // Shows that the read has started, so the cancellation hits a waiting read and the later echo
    // check has something to prove.
    EXPECT_FALSE(echoOn());
    cancel();
    // No input is ever typed here, so only the cancellation can end the read.
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    auto got = read.get();
    ASSERT_FALSE(got);
    EXPECT_TRUE(core::Is(got.error(), core::ErrCanceled()));
    EXPECT_TRUE(echoOn());

    // This read runs on the test's own thread, and the 100 ms deadline is what ends it.
    auto [timed, stop] = core::WithTimeout(core::Context::Background(), 100ms);
    auto late = ReadPassword(timed, slave_);
    stop();
    ASSERT_FALSE(late);
    EXPECT_TRUE(core::Is(late.error(), core::ErrDeadlineExceeded()));
    EXPECT_TRUE(echoOn());
}

// A signal whose default action ends the process must not leave the terminal without echo.
TEST_F(Pty, AKillingSignalRestoresTheTerminalFirst) {
    for (int sig : {SIGTERM, SIGHUP}) {
        // The child inherits the open slave side and shares the terminal with the test.
        pid_t child = ::fork();
        // The child ends through _exit, so it never goes on to run the rest of the tests.
        if (child == 0) {
            ::signal(sig, SIG_DFL);
            (void)ReadPassword(core::Context::Background(), slave_);
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        // Echo going off is the sign that the child is reading. A signal sent sooner would prove
        // nothing about restoring it.
        for (int i = 0; i < 200 && echoOn(); ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(echoOn()) << "the child never switched echo off";
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child still has to die from the signal itself. A handler that restored echo and
        // swallowed the signal would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(echoOn()) << "signal " << sig;
    }
}

TEST(Password, RefusesWhatIsNotATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe has no terminal settings, so the call fails with ENOTTY, whose text is expected
    // below.
    auto got = ReadPassword(core::Context::Background(), fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "read password: inappropriate ioctl for device");
}

}  // namespace
}  // namespace shelvora::platform
