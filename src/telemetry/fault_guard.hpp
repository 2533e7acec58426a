#pragma once

#include <exception>
#include <functional>

#include "telemetry/telemetry.hpp"

namespace shelvora::telemetry {

// The crash path of a run. While a guard lives, an exception that nothing catches (a fault,
// never an error result) is recorded on the root span with the stack of the thread that threw
// it, still intact because nothing has unwound; then `beforeExit` runs (stop signal capture,
// flush) and the process ends exactly as it would have without the guard. One guard at a
// time; the previous terminate handler comes back when it goes.
class FaultGuard {
  public:
    FaultGuard(RootSpan& span, std::function<void()> beforeExit);
    ~FaultGuard();
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;

  private:
    [[noreturn]] static void onTerminate();
    void recordCrash();

    RootSpan& span_;
    std::function<void()> beforeExit_;
    std::terminate_handler previous_;
};

}  // namespace shelvora::telemetry
