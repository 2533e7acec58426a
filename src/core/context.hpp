#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/error.hpp"

namespace shelvora::core {

// The error of a cancelled context, and of one whose deadline passed.
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

// A typed key for values carried by a context. Keys compare by address, so each key is a
// distinct object (usually a namespace-scope constant).
template <class T>
struct ContextKey {
    const char* name;
};

namespace detail {
struct CancelState;
struct Frame;
}  // namespace detail

// Unregisters a cancellation callback when destroyed.
class CancelRegistration {
  public:
    CancelRegistration() = default;
    CancelRegistration(std::shared_ptr<detail::CancelState> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    CancelRegistration(CancelRegistration&& other) noexcept { *this = std::move(other); }
    CancelRegistration& operator=(CancelRegistration&& other) noexcept;
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration() { reset(); }
    void reset();

  private:
    std::shared_ptr<detail::CancelState> state_;
    std::uint64_t id_ = 0;
};

// Carries cancellation, an optional deadline and request-scoped values down a call chain.
// Copies are cheap and share state; a context is safe to use from several threads.
class Context {
  public:
    using Clock = std::chrono::steady_clock;

    static Context Background();

    bool cancelled() const { return err().has_value(); }
    // ErrCanceled or ErrDeadlineExceeded once done, nullopt while live.
    std::optional<Error> err() const;
    std::optional<Clock::time_point> deadline() const;

    // Waits for `d` or until the context is done; returns false when it ended early.
    bool sleepFor(Clock::duration d) const;
    // Runs `fn` once when the context is cancelled (at once when it already is). The callback
    // runs on the cancelling thread and must not block.
    [[nodiscard]] CancelRegistration onCancel(std::function<void()> fn) const;

    template <class T>
    Context withValue(const ContextKey<T>& key, T value) const {
        return withValueErased(&key, std::make_shared<const T>(std::move(value)));
    }
    template <class T>
    const T* value(const ContextKey<T>& key) const {
        return static_cast<const T*>(valueErased(&key));
    }

    // The same values without the cancellation or deadline: for work that must still run
    // after the run was cancelled (sending what telemetry recorded).
    Context withoutCancel() const;

  private:
    friend std::pair<Context, std::function<void()>> WithCancel(const Context&);
    friend std::pair<Context, std::function<void()>> WithDeadline(const Context&,
                                                                  Clock::time_point);
    explicit Context(std::shared_ptr<const detail::Frame> frame) : frame_(std::move(frame)) {}
    static std::pair<Context, std::function<void()>> newScope(
        const Context& parent, std::optional<Clock::time_point> deadline);
    Context withValueErased(const void* key, std::shared_ptr<const void> value) const;
    const void* valueErased(const void* key) const;
    std::shared_ptr<detail::CancelState> nearestCancel() const;

    std::shared_ptr<const detail::Frame> frame_;
};

// A child context and the function that cancels it (and everything derived from it).
std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
std::pair<Context, std::function<void()>> WithDeadline(const Context& parent,
                                                       Context::Clock::time_point deadline);
inline std::pair<Context, std::function<void()>> WithTimeout(const Context& parent,
                                                             Context::Clock::duration d) {
    return WithDeadline(parent, Context::Clock::now() + d);
}

}  // namespace shelvora::core
