#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "core/context.hpp"
#include "core/result.hpp"

namespace shelvora::oauth::detail {

// What one accepted callback carried.
struct callbackResult {
    std::string code;
    std::string iss;
    std::optional<core::Error> err;
};

// A queue of capacity one between the server's handler threads and the waiting login. Handing
// over never blocks: a result that finds the slot taken is dropped.
class callbackHandoff {
  public:
    // False when a result was already waiting.
    bool offer(callbackResult result);
    // The result, or the context's error once it ends first.
    core::Result<callbackResult> take(const core::Context& ctx);

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<callbackResult> slot_;
};

}  // namespace shelvora::oauth::detail
