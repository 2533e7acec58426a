#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "core/error.hpp"

namespace shelvora::telemetry {

// Collects the errors the tracing pipeline reports on its own thread, so that they reach
// standard error from the main thread after the flush instead of in the middle of a command's
// output.
class devErrorLog {
  public:
    void add(const core::Error& err);
    // Writes each as "shelvora telemetry (dev): <quoted text>" and forgets them.
    void writeTo(std::ostream& out);

  private:
    std::mutex mu_;
    std::string lines_;
};

}  // namespace shelvora::telemetry
