#pragma once

#include <cstddef>
#include <functional>

#include "core/context.hpp"

namespace shelvora::backup {

// The number of threads that move files of a snapshot at once: enough to keep a disk and a
// network busy without swamping either.
inline constexpr int kWorkers = 4;

// Runs `job` for every index below `count` on `workers` threads, handing indices out in order;
// stops handing out once the context is done and returns when every started job has finished.
void runPool(const core::Context& ctx, std::size_t count, int workers,
             const std::function<void(std::size_t)>& job);

}  // namespace shelvora::backup
