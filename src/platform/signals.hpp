#pragma once

#include <functional>
#include <memory>

namespace shelvora::platform {

// Captures SIGINT and SIGTERM for as long as it lives: instead of ending the process, each
// signal calls `onSignal` on a watcher thread. Restores the previous dispositions when stopped.
class SignalCapture {
  public:
    explicit SignalCapture(std::function<void()> onSignal);
    ~SignalCapture();
    SignalCapture(const SignalCapture&) = delete;
    SignalCapture& operator=(const SignalCapture&) = delete;

    // Idempotent; after it returns no further callback runs.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace shelvora::platform
