#include "backup/pool.hpp"

#include <atomic>
#include <thread>
#include <vector>

namespace shelvora::backup {

void runPool(const core::Context& ctx, std::size_t count, int workers,
             const std::function<void(std::size_t)>& job) {
    // Each worker takes the next index when it is free, which hands them out in order; once
    // the context is done no further index is taken.
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            while (!ctx.cancelled()) {
                std::size_t i = next.fetch_add(1);
                if (i >= count)
                    return;
                job(i);
            }
        });
    }
}

}  // namespace shelvora::backup
