/*
 * Checks the status line of a running backup byte by byte, with a string stream as the terminal
 * and a clock the test moves by hand. Updates carry running totals and are drawn at limited
 * intervals; text sent through lines() is held until a newline completes it, then written above
 * the status.
 */
#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "cmd/backup_progress.hpp"

namespace shelvora::cmd {
namespace {

using namespace std::chrono_literals;

// fn() captures this, so the clock must outlive the progressLine that uses it; both tests declare
// it first.
struct fakeClock {
    std::chrono::steady_clock::time_point at{};
    progressLine::Clock fn() {
        return [this] { return at; };
    }
};

TEST(ProgressLine, RedrawsInPlaceAtMostEveryTenthOfASecond) {
    std::ostringstream terminal;
    fakeClock clock;
    progressLine line(terminal, clock.fn());
    clock.at += 1s;
    line.update({.Records = 1, .Files = 0, .Bytes = 0});
    clock.at += 50ms;
    line.update({.Records = 2, .Files = 1, .Bytes = 2048});  // too soon: kept, not drawn
    // Two seconds have now passed since construction, and 2 MB over 2 s gives 1 MB/s: the rate is
    // an average over the whole run, not since the last draw.
    clock.at += 950ms;
    line.update({.Records = 3, .Files = 1, .Bytes = 2 * 1024 * 1024});
    EXPECT_EQ(terminal.str(),
              "\r\x1b[K1 records, 0 files, 0 B (0 B/s)"
              "\r\x1b[K3 records, 1 files, 2 MB (1 MB/s)");
    line.erase();
    EXPECT_TRUE(terminal.str().ends_with("(1 MB/s)\r\x1b[K"));
    line.update({.Records = 4, .Files = 1, .Bytes = 0});
    EXPECT_TRUE(terminal.str().ends_with("\r\x1b[K"));
}

TEST(ProgressLine, LinesAppearAboveTheStatusWhole) {
    std::ostringstream terminal;
    fakeClock clock;
    progressLine line(terminal, clock.fn());
    line.lines() << "before any status\n";
    clock.at += 1s;
    line.update({.Records = 5, .Files = 0, .Bytes = 0});
    line.lines() << "warning: asset " << 7 << ": ";
    // Half a line waits for its end; the status stays as it is.
    EXPECT_TRUE(terminal.str().ends_with("5 records, 0 files, 0 B (0 B/s)"));
    line.lines() << "no url\nwarning: cover 3: x\n";
    line.lines() << "unfinished";
    // erase() also writes out the half line still waiting, without adding a newline.
    line.erase();
    EXPECT_EQ(terminal.str(),
              "before any status\n"
              "\r\x1b[K5 records, 0 files, 0 B (0 B/s)"
              "\r\x1b[Kwarning: asset 7: no url\nwarning: cover 3: x\n"
              "\r\x1b[K5 records, 0 files, 0 B (0 B/s)"
              "\r\x1b[Kunfinished");
}

}  // namespace
}  // namespace shelvora::cmd
