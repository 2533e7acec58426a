#include "telemetry/fault_guard.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/stack_trace.hpp"

namespace shelvora::telemetry {
namespace {

std::atomic<FaultGuard*> activeGuard{nullptr};
std::atomic<std::terminate_handler> previousHandler{nullptr};

// The text of the exception being handled, as "%v" would print it.
std::string currentFault() {
    auto fault = std::current_exception();
    if (!fault)
        return "terminate called without an active exception";
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

FaultGuard::FaultGuard(RootSpan& span, std::function<void()> beforeExit)
    : span_(span), beforeExit_(std::move(beforeExit)) {
    activeGuard.store(this);
    previous_ = std::set_terminate(&FaultGuard::onTerminate);
    previousHandler.store(previous_);
}

FaultGuard::~FaultGuard() {
    std::set_terminate(previous_);
    activeGuard.store(nullptr);
}

void FaultGuard::recordCrash() {
    // Taking the stack costs nothing worth saving when telemetry is off.
    if (span_.span().recording())
        span_.recordFault(currentFault(), platform::StackTrace(2));
    if (beforeExit_)
        beforeExit_();
}

void FaultGuard::onTerminate() {
    // Only the first thread to crash reports; a second one goes straight on.
    if (FaultGuard* guard = activeGuard.exchange(nullptr))
        guard->recordCrash();
    if (auto previous = previousHandler.load())
        previous();
    std::abort();
}

}  // namespace shelvora::telemetry
