/*
 * Shows that runList asks for the next page while the current one is still being written, and that
 * a failed write cancels that request. HeldPager keeps page 2 in flight, and FirstPageWriter keeps
 * the first write open until page 2 has been asked for. A loop that fetched and wrote strictly in
 * turn would run into the writer's ten-second bound and fail the test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cmd/list_cmd.hpp"

namespace shelvora::cmd {
namespace {

using namespace std::chrono_literals;

// Three pages of one record each; page 2 stays in flight until the test or the run lets it go.
class HeldPager : public pager::Pager {
  public:
    core::Result<std::optional<pager::Page>> Next(const core::Context& ctx) override {
        int number;
        {
            std::lock_guard lock(mu_);
            // The number is copied under the lock, so the rest of the call can use it without
            // holding the mutex.
            number = ++calls_;
        }
        changed_.notify_all();
        if (number == 2) {
            // Registered before mu_ is taken below, since the callback locks the same mutex.
            // Taking the lock before notifying keeps a cancel from slipping in between the
            // waiter's check and its sleep.
            auto wake = ctx.onCancel([this] {
                std::lock_guard lock(mu_);
                changed_.notify_all();
            });
            std::unique_lock lock(mu_);
            // Bounded so that a broken run fails the test instead of hanging it.
            changed_.wait_for(lock, 10s, [&] { return released_ || ctx.cancelled(); });
            sawCancel_ = ctx.cancelled();
            if (sawCancel_)
                return core::Fail(*ctx.err());
        }
        if (number > 3)
            return std::nullopt;
        pager::Page page;
        page.Records = pager::Records({"{\"id\":\"" + std::to_string(number) + "\"}"});
        page.Compact = true;
        // Pages 1 and 2 announce a successor and page 3 does not; a call after that gets an empty
        // optional.
        page.HasNext = number < 3;
        return page;
    }

    // Whether page 2 was asked for within the bound.
    bool waitForSecondCall() {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, 10s, [&] { return calls_ >= 2; });
    }
    void release() {
        {
            std::lock_guard lock(mu_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool sawCancel() {
        std::lock_guard lock(mu_);
        return sawCancel_;
    }

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool released_ = false;
    bool sawCancel_ = false;
};

// Holds the first page until the pager has been asked for the next one, and can fail it.
class FirstPageWriter : public output::ListWriter {
  public:
    FirstPageWriter(HeldPager& pager, bool failFirst) : pager_(pager), failFirst_(failFirst) {}

    core::Status WritePage(const output::RecordPage& page) override {
        if (pages_++ == 0) {
            fetchedAhead_ = pager_.waitForSecondCall();
            // Failing before release() leaves page 2 held, so only a cancel can end its wait
            // early.
            if (failFirst_)
                return core::Fail("write /dev/stdout: broken pipe");
            pager_.release();
        }
        for (const auto& record : page.Records)
            written_.append(record).append("\n");
        return {};
    }
    core::Status Finish(const output::ListFooter& footer) override {
        // Stays false both when Finish is not called and when the footer says the run was
        // interrupted.
        finished_ = !footer.Interrupted;
        return {};
    }

    bool fetchedAhead_ = false;
    bool finished_ = false;
    std::string written_;

  private:
    HeldPager& pager_;
    bool failFirst_;
    int pages_ = 0;
};

TEST(RunList, FetchesTheNextPageWhileWritingAndKeepsTheOrder) {
    HeldPager pager;
    FirstPageWriter writer(pager, false);
    auto st = runList(core::Context::Background(), pager, writer, true, true, 1, 1);
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_TRUE(writer.fetchedAhead_);
    EXPECT_TRUE(writer.finished_);
    // Page 2 is requested during the first write, yet its record must still come out after that of
    // page 1.
    EXPECT_EQ(writer.written_, "{\"id\":\"1\"}\n{\"id\":\"2\"}\n{\"id\":\"3\"}\n");
    EXPECT_FALSE(pager.sawCancel());
}

TEST(RunList, AFailedWriteCancelsThePageInFlight) {
    HeldPager pager;
    FirstPageWriter writer(pager, true);
    auto st = runList(core::Context::Background(), pager, writer, true, true, 1, 1);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "write /dev/stdout: broken pipe");
    // True only if the cancel reached page 2 by the end of its wait, so a runList that merely
    // returned the write error would not pass.
    EXPECT_TRUE(pager.sawCancel());
    EXPECT_FALSE(writer.finished_);
}

}  // namespace
}  // namespace shelvora::cmd
