/*
 * Represents contexts as linked frames: deriving one adds a frame that points at its parent, so
 * relatives share everything above them. Queries walk from the newest frame upward, while
 * cancellation travels downward through callbacks that each new scope registers with the nearest
 * scope above it. Deadlines start no timer; they take effect when err() compares them with the
 * clock or when sleepFor() reaches them.
 */
#include "core/context.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace shelvora::core {

// The static object gives each call the same underlying node, which is what Is() compares; a new
// Error with the same text would not match.
const Error& ErrCanceled() {
    static const Error e("context canceled");
    return e;
}

const Error& ErrDeadlineExceeded() {
    static const Error e("context deadline exceeded");
    return e;
}

namespace detail {

// One cancellation scope. Children register a callback with their parent so that cancelling
// a parent reaches every descendant.
struct CancelState {
    // Guards done, nextId and callbacks. The deadline is written before the state is shared, so
    // deadline() reads it without locking.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<Context::Clock::time_point> deadline;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    CancelRegistration parentLink;

    // Only the first call has an effect. Callbacks run after the lock is released because one may
    // drop the last reference to a child scope, whose parentLink then locks this same mutex to
    // unregister.
    void cancel() {
        std::map<std::uint64_t, std::function<void()>> toRun;
        {
            std::lock_guard lock(mu);
            if (done)
                return;
            done = true;
            toRun.swap(callbacks);
        }
        cv.notify_all();
        for (auto& [id, fn] : toRun)
            fn();
    }

    bool expired() const { return deadline.has_value() && Context::Clock::now() >= *deadline; }
};

struct Frame {
    std::shared_ptr<const Frame> parent;
    std::shared_ptr<CancelState> cancel;  // set on cancellation frames
    const void* key = nullptr;            // set on value frames
    std::shared_ptr<const void> value;
    // Cancellation and deadlines of the frames above do not reach below this one.
    bool detached = false;
};

}  // namespace detail

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void CancelRegistration::reset() {
    if (!state_)
        return;
    {
        std::lock_guard lock(state_->mu);
        // After a cancellation the map has already been emptied, so erasing the id does nothing.
        state_->callbacks.erase(id_);
    }
    state_.reset();
}

Context Context::Background() {
    return Context(std::make_shared<const detail::Frame>());
}

std::shared_ptr<detail::CancelState> Context::nearestCancel() const {
    for (const detail::Frame* f = frame_.get(); f != nullptr && !f->detached; f = f->parent.get()) {
        if (f->cancel)
            return f->cancel;
    }
    return nullptr;
}

std::optional<Error> Context::err() const {
    // Every ancestor's deadline is inherited by its descendants, so only the nearest scope and
    // the deadlines on the way up need checking.
    for (const detail::Frame* f = frame_.get(); f != nullptr && !f->detached; f = f->parent.get()) {
        if (!f->cancel)
            continue;
        std::lock_guard lock(f->cancel->mu);
        // An explicit cancellation is tested before the deadline, so a scope that is both
        // cancelled and expired reports ErrCanceled.
        if (f->cancel->done)
            return ErrCanceled();
        if (f->cancel->expired())
            return ErrDeadlineExceeded();
    }
    return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const detail::Frame* f = frame_.get(); f != nullptr && !f->detached; f = f->parent.get()) {
        if (!f->cancel)
            continue;
        const auto& own = f->cancel->deadline;
        if (own && (!earliest || *own < *earliest))
            earliest = own;
    }
    return earliest;
}

bool Context::sleepFor(Clock::duration d) const {
    auto until = Clock::now() + d;
    // Waiting stops at the earliest deadline: with d of 10 s and a deadline 3 s away, the wait
    // lasts 3 s and the result is false.
    if (auto dl = deadline(); dl && *dl < until) {
        until = *dl;
    }
    auto state = nearestCancel();
    if (!state) {
        std::this_thread::sleep_until(until);
        return !cancelled();
    }
    std::unique_lock lock(state->mu);
    // The predicate covers spurious wake-ups and a cancellation that came before the wait began.
    state->cv.wait_until(lock, until, [&] { return state->done; });
    // cancelled() locks the same mutex through err(), so it must be released first.
    lock.unlock();
    return !cancelled();
}

CancelRegistration Context::onCancel(std::function<void()> fn) const {
    auto state = nearestCancel();
    if (!state)
        return {};
    std::unique_lock lock(state->mu);
    if (state->done) {
        // Released before the call so that fn can use this context without deadlocking.
        lock.unlock();
        fn();
        return {};
    }
    auto id = state->nextId++;
    state->callbacks.emplace(id, std::move(fn));
    return CancelRegistration(state, id);
}

Context Context::withValueErased(const void* key, std::shared_ptr<const void> value) const {
    auto frame = std::make_shared<detail::Frame>();
    frame->parent = frame_;
    frame->key = key;
    frame->value = std::move(value);
    return Context(std::move(frame));
}

const void* Context::valueErased(const void* key) const {
    // Detached frames do not stop this walk, which is how values survive withoutCancel(). The
    // nearest frame with the key wins, so a child can shadow its parent's value.
    for (const detail::Frame* f = frame_.get(); f != nullptr; f = f->parent.get()) {
        if (f->key == key)
            return f->value.get();
    }
    return nullptr;
}

Context Context::withoutCancel() const {
    auto frame = std::make_shared<detail::Frame>();
    frame->parent = frame_;
    frame->detached = true;
    return Context(std::move(frame));
}

std::pair<Context, std::function<void()>> Context::newScope(
    const Context& parent, std::optional<Clock::time_point> deadline) {
    auto parentState = parent.nearestCancel();
    auto state = std::make_shared<detail::CancelState>();
    state->deadline = deadline;
    if (parentState) {
        // The child holds its parent strongly through parentLink, so the parent's callback holds
        // the child weakly; a strong capture would keep both alive in a cycle.
        std::weak_ptr<detail::CancelState> weak = state;
        // The check and the registration share one lock, otherwise a parent cancelled between them
        // would never reach the child.
        std::unique_lock lock(parentState->mu);
        if (parentState->done) {
            state->done = true;
        } else {
            auto id = parentState->nextId++;
            parentState->callbacks.emplace(id, [weak] {
                if (auto s = weak.lock())
                    s->cancel();
            });
            lock.unlock();
            state->parentLink = CancelRegistration(parentState, id);
        }
    }
    auto frame = std::make_shared<detail::Frame>();
    frame->parent = parent.frame_;
    frame->cancel = state;
    return {Context(frame), [state] { state->cancel(); }};
}

std::pair<Context, std::function<void()>> WithCancel(const Context& parent) {
    return Context::newScope(parent, std::nullopt);
}

std::pair<Context, std::function<void()>> WithDeadline(const Context& parent,
                                                       Context::Clock::time_point deadline) {
    return Context::newScope(parent, deadline);
}

}  // namespace shelvora::core
