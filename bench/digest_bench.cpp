// SHA-256 throughput of core::Digests as the backup's copy-forward uses it (SHA-256 only, fed
// in 1 MiB chunks), to set against `openssl speed` on the same machine (bench/backup.sh).
#include <string>

#include <benchmark/benchmark.h>

#include "core/digest.hpp"

namespace {

void BM_SHA256(benchmark::State& state) {
    const std::string chunk(1 << 20, 'x');
    const int chunks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        shelvora::core::Digests digests(shelvora::core::Digests::With::SHA256);
        for (int i = 0; i < chunks; ++i)
            digests.update(chunk);
        benchmark::DoNotOptimize(digests.finish());
    }
    state.SetBytesProcessed(state.iterations() * chunks * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(BM_SHA256)->Arg(64);

}  // namespace
