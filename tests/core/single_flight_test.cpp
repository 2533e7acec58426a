/*
 * Holds calls open on a Gate, so that threads overlap for certain and not by lucky timing. The
 * tests poll Callers until the expected callers have joined, then release the gate and join the
 * threads. Callers that overlap on one key must share a run, while later calls and other keys get
 * their own.
 */
#include "core/single_flight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace shelvora::core {
namespace {

// Blocks the running call until the test lets it finish.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            // Setting the flag under the mutex keeps a waiter from missing it between testing open
            // and going to sleep.
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
};

template <class Pred>
void waitUntil(Pred pred) {
    while (!pred())
        std::this_thread::yield();
}

TEST(SingleFlight, ConcurrentCallersOfOneKeyShareOneExecutionAndItsResult) {
    SingleFlight<int> sf;
    Gate gate;
    std::atomic<int> runs = 0;
    auto work = [&] {
        ++runs;
        gate.wait();
        return 42;
    };
    std::vector<int> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = sf.Do("k", work); });
    // Without this wait a late thread could arrive after the shared call had ended and start a
    // second run.
    waitUntil([&] { return sf.Callers("k") == 4; });
    gate.release();
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(runs, 1);
    EXPECT_EQ(results, std::vector<int>(4, 42));
    EXPECT_EQ(sf.Callers("k"), 0u);
}

TEST(SingleFlight, SeparateKeysAndLaterCallsRunAnew) {
    SingleFlight<std::string> sf;
    int runs = 0;
    auto work = [&] { return "run " + std::to_string(++runs); };
    EXPECT_EQ(sf.Do("a", work), "run 1");
    EXPECT_EQ(sf.Do("a", work), "run 2") << "a finished call is not cached";
    EXPECT_EQ(sf.Do("b", work), "run 3");

    // A call for another key runs while one for "a" is blocked.
    Gate gate;
    std::thread blocked([&] {
        sf.Do("a", [&] {
            gate.wait();
            return std::string("a");
        });
    });
    waitUntil([&] { return sf.Callers("a") == 1; });
    // This call has to return while the one for a is still blocked; otherwise the release below
    // would never be reached.
    EXPECT_EQ(sf.Do("b", [] { return std::string("b"); }), "b");
    gate.release();
    blocked.join();
}

}  // namespace
}  // namespace shelvora::core
