#include "oauth/callback_handoff.hpp"

namespace shelvora::oauth::detail {

bool callbackHandoff::offer(callbackResult result) {
    {
        std::lock_guard lock(mu_);
        if (slot_)
            return false;
        slot_ = std::move(result);
    }
    cv_.notify_all();
    return true;
}

core::Result<callbackResult> callbackHandoff::take(const core::Context& ctx) {
    // Registered before the lock is taken: on a context that has already ended the callback
    // runs at once, on this thread.
    auto wake = ctx.onCancel([this] {
        std::lock_guard lock(mu_);
        cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    while (!slot_) {
        if (auto err = ctx.err())
            return core::Fail(*err);
        // A deadline ends a context without calling anyone, so the wait watches it itself.
        if (auto deadline = ctx.deadline())
            cv_.wait_until(lock, *deadline);
        else
            cv_.wait(lock);
    }
    callbackResult result = std::move(*slot_);
    slot_.reset();
    return result;
}

}  // namespace shelvora::oauth::detail
