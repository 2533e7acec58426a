/*
 * Runs the blocking readers against real pipes and real paths: data that arrives in pieces, a
 * writer that stays silent until the context is cancelled, and paths that fail to open or to read.
 * A pipe's write end must be closed before a read to the end can finish, so each test decides when
 * that happens. Failures are compared by their full text, which carries the operation and the
 * name.
 */
#include "platform/read_all.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"

namespace shelvora::platform {
namespace {

using namespace std::chrono_literals;

// A pipe whose ends are closed when the test is done with them.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        closeWriter();
        ::close(fds[0]);
    }
    int reader() const { return fds[0]; }
    void write(std::string_view text) const {
        EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Leaves -1 behind, so the destructor's second call does nothing instead of closing a
    // descriptor number that may have been reused.
    void closeWriter() {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

TEST(ReadAll, ReadsEverythingAndOneLineAtATime) {
    Pipe pipe;
    pipe.write("yes\nrest");
    auto line = ReadLine(pipe.reader(), "stdin", core::Context::Background());
    ASSERT_TRUE(line) << line.error().text();
    EXPECT_EQ(*line, "yes\n");
    // Nothing after the line was taken.
    pipe.write(std::string(60'000, 'x'));
    // ReadAll returns only at end of file, which needs the last write end closed. The 60,000 bytes
    // above were written with nobody reading; with the 4 of "rest" they fit in Linux's default
    // 65,536-byte pipe buffer.
    pipe.closeWriter();
    auto rest = ReadAll(pipe.reader(), "stdin", core::Context::Background());
    ASSERT_TRUE(rest) << rest.error().text();
    EXPECT_EQ(*rest, "rest" + std::string(60'000, 'x'));
}

TEST(ReadAll, WaitForASilentWriterEndsWhenTheContextIsCancelled) {
    using Reader = core::Result<std::string> (*)(int, std::string_view, const core::Context&);
    for (Reader read : {Reader(&ReadAll), Reader(&ReadLine)}) {
        Pipe pipe;  // the writer stays open and sends nothing
        auto [ctx, cancel] = core::WithCancel(core::Context::Background());
        auto waiting = std::async(std::launch::async, [&, readCtx = ctx] {
            return read(pipe.reader(), "stdin", readCtx);
        });
        // Still running after 100 ms means the read is waiting, so the cancel below is what ends
        // it.
        EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
        cancel();
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        auto outcome = waiting.get();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text(), "read stdin: context canceled");
    }
}

TEST(ReadAll, ReadErrorsAreErrors) {
    struct Case {
        std::string path, want;
    };
    const Case cases[] = {
        {"/", "read /: is a directory"},
        {"/proc/self/mem", "read /proc/self/mem: input/output error"},
        {"/nonexistent/x", "open /nonexistent/x: no such file or directory"},
    };
    for (const auto& c : cases) {
        auto read = ReadFileAll(c.path, core::Context::Background());
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().text(), c.want);
        EXPECT_NE(core::As<OSError>(read.error()), nullptr) << c.path;
    }
}

}  // namespace
}  // namespace shelvora::platform
