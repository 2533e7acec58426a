#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace shelvora::cmd {

// One status line on a terminal's standard error while a long run goes on (a backup, a
// restore, a listing of every page), redrawn in place. The run's own lines (warnings, restore
// notes) go through `lines()`, which lifts the status line off before each one and puts it
// back after, so neither garbles the other. Safe for several workers to call at once.
class progressLine {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The status text for the time the run has taken so far (for rates).
    using Status = std::function<std::string(std::chrono::duration<double> elapsed)>;

    explicit progressLine(std::ostream& terminal, Clock now = std::chrono::steady_clock::now);
    ~progressLine();
    progressLine(const progressLine&) = delete;
    progressLine& operator=(const progressLine&) = delete;

    // Where whole lines of text go; they appear above the status line.
    std::ostream& lines() { return lines_; }
    // The run's latest state; drawn at once the first time, then at most every 100 ms.
    void update(Status status);
    // Removes the status line for good (before the summary); later updates draw nothing.
    void erase();

  private:
    // Gathers text up to each line break, then hands the whole line to the owner.
    class lineBuffer final : public std::streambuf {
      public:
        explicit lineBuffer(progressLine& owner) : owner_(owner) {}

      protected:
        int_type overflow(int_type ch) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

      private:
        progressLine& owner_;
    };

    void writeLines(const char* s, std::streamsize n);
    void clearLocked();
    void drawLocked();

    std::ostream& terminal_;
    Clock now_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
    std::mutex mu_;
    Status status_;
    std::string pending_;  // text of an unfinished line
    bool drawn_ = false;
    bool everDrawn_ = false;
    bool finished_ = false;
    lineBuffer buffer_{*this};
    std::ostream lines_{&buffer_};
};

}  // namespace shelvora::cmd
