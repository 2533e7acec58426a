#include "core/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace shelvora::core {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesDescendantsAndWakesSleepers) {
    auto [root, cancel] = WithCancel(Context::Background());
    auto [child, cancelChild] = WithCancel(root);
    std::atomic<int> calls = 0;
    auto reg = child.onCancel([&] { ++calls; });

    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        cancel();
    });
    auto start = Context::Clock::now();
    EXPECT_FALSE(child.sleepFor(10s));
    EXPECT_LT(Context::Clock::now() - start, 5s);
    canceller.join();

    EXPECT_TRUE(child.cancelled());
    ASSERT_TRUE(child.err().has_value());
    EXPECT_EQ(child.err()->text(), "context canceled");
    EXPECT_EQ(calls.load(), 1);
    cancel();
    EXPECT_EQ(calls.load(), 1) << "cancelling twice runs callbacks once";
}

TEST(Context, CallbackRegisteredAfterCancelRunsAtOnceAndUnregisteredOneNever) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    int late = 0;
    int dropped = 0;
    {
        auto reg = ctx.onCancel([&] { ++dropped; });
    }
    cancel();
    auto reg = ctx.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_EQ(dropped, 0);
}

TEST(Context, DeadlineEndsSleepAndReportsExceeded) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 10ms);
    EXPECT_FALSE(ctx.sleepFor(10s));
    ASSERT_TRUE(ctx.err().has_value());
    EXPECT_EQ(ctx.err()->text(), "context deadline exceeded");
}

TEST(Context, ValuesAreScopedToDerivedContexts) {
    static const ContextKey<std::string> key{"name"};
    static const ContextKey<std::string> other{"other"};
    auto base = Context::Background();
    auto withName = base.withValue(key, std::string("prod"));
    auto [derived, cancel] = WithCancel(withName);

    ASSERT_NE(derived.value(key), nullptr);
    EXPECT_EQ(*derived.value(key), "prod");
    EXPECT_EQ(base.value(key), nullptr);
    EXPECT_EQ(derived.value(other), nullptr);
    EXPECT_FALSE(derived.cancelled());
}

TEST(Context, WithoutCancelKeepsValuesButNotCancellationOrDeadline) {
    static const ContextKey<std::string> key{"name"};
    auto [parent, cancel] =
        WithTimeout(Context::Background().withValue(key, std::string("run")), 1h);
    cancel();
    auto detached = parent.withoutCancel();
    EXPECT_TRUE(parent.cancelled());
    EXPECT_FALSE(detached.cancelled());
    EXPECT_FALSE(detached.deadline().has_value());
    ASSERT_NE(detached.value(key), nullptr);
    EXPECT_EQ(*detached.value(key), "run");
    int calls = 0;
    auto reg = detached.onCancel([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    // A scope below it has only its own limits.
    auto [limited, release] = WithTimeout(detached, 10ms);
    EXPECT_FALSE(limited.cancelled());
    EXPECT_FALSE(limited.sleepFor(10s));
    ASSERT_TRUE(limited.err().has_value());
    EXPECT_EQ(limited.err()->text(), "context deadline exceeded");
}

}  // namespace
}  // namespace shelvora::core
