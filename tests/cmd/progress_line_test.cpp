/*
 * Compares the exact bytes that the progress line writes to a terminal, with a clock moved by hand
 * in place of real time. A status is handed over as a function of the elapsed time, and each
 * redraw starts with a carriage return and a clear-to-end sequence. Text for the user goes through
 * lines(), which puts whole lines above the status.
 */
#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "cmd/progress_line.hpp"
#include "cmd/progress_status.hpp"

namespace shelvora::cmd {
namespace {

using namespace std::chrono_literals;

// The backup's status for these totals, as the backup commands hand it over.
progressLine::Status backup(std::int64_t records, std::int64_t files, std::int64_t bytes) {
    backup::Progress done{.Records = records, .Files = files, .Bytes = bytes};
    return [done](auto elapsed) { return backupStatus(done, elapsed); };
}

struct fakeClock {
    std::chrono::steady_clock::time_point at{};
    progressLine::Clock fn() {
        // The returned function reads this object, so the clock has to outlive the line that uses
        // it.
        return [this] { return at; };
    }
};

TEST(ProgressLine, RedrawsInPlaceAtMostEveryTenthOfASecond) {
    std::ostringstream terminal;
    fakeClock clock;
    progressLine line(terminal, clock.fn());
    clock.at += 1s;
    line.update(backup(1, 0, 0));
    clock.at += 50ms;
    line.update(backup(2, 1, 2048));  // too soon: kept, not drawn
    // Two seconds have now passed since the start, so 2 MB gives 1 MB/s; the rate covers the whole
    // run, not the last step.
    clock.at += 950ms;
    line.update(backup(3, 1, std::int64_t{2} * 1024 * 1024));
    EXPECT_EQ(terminal.str(),
              "\r\x1b[K1 records, 0 files, 0 B (0 B/s)"
              "\r\x1b[K3 records, 1 files, 2 MB (1 MB/s)");
    line.erase();
    EXPECT_TRUE(terminal.str().ends_with("(1 MB/s)\r\x1b[K"));
    // The clock has not moved since the last drawing, so this status is not shown.
    line.update(backup(4, 1, 0));
    EXPECT_TRUE(terminal.str().ends_with("\r\x1b[K"));
}

TEST(ProgressLine, LinesAppearAboveTheStatusWhole) {
    std::ostringstream terminal;
    fakeClock clock;
    progressLine line(terminal, clock.fn());
    line.lines() << "before any status\n";
    clock.at += 1s;
    line.update(backup(5, 0, 0));
    line.lines() << "warning: asset " << 7 << ": ";
    // Half a line waits for its end; the status stays as it is.
    EXPECT_TRUE(terminal.str().ends_with("5 records, 0 files, 0 B (0 B/s)"));
    line.lines() << "no url\nwarning: cover 3: x\n";
    line.lines() << "unfinished";
    // Erasing also writes out a held half line, without adding a line break.
    line.erase();
    EXPECT_EQ(terminal.str(),
              "before any status\n"
              "\r\x1b[K5 records, 0 files, 0 B (0 B/s)"
              "\r\x1b[Kwarning: asset 7: no url\nwarning: cover 3: x\n"
              "\r\x1b[K5 records, 0 files, 0 B (0 B/s)"
              "\r\x1b[Kunfinished");
}

TEST(ProgressStatus, ListingShowsRecordsOfTheTotalAndTheRate) {
    using std::chrono::duration;
    EXPECT_EQ(listStatus(1200, 5000, "publications", duration<double>(2.0)),
              "1200 of 5000 publications (600/s)");
    EXPECT_EQ(listStatus(300, std::nullopt, "users", duration<double>(0.5)), "300 users (600/s)");
    // With no time elapsed the rate is 0 instead of a division by zero.
    EXPECT_EQ(listStatus(0, 10, "tasks", duration<double>(0)), "0 of 10 tasks (0/s)");
}

}  // namespace
}  // namespace shelvora::cmd
