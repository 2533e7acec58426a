// SHA-256 throughput of platform::Digests as the backup's copy-forward uses it (SHA-256 only, fed
// in 1 MiB chunks), to set against `openssl speed` on the same machine (bench/backup.sh).
#include <string>

#include <benchmark/benchmark.h>

#include "platform/digest.hpp"

namespace {

void BM_SHA256(benchmark::State& state) {
    const std::string chunk(1 << 20, 'x');
    const int chunks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        shelvora::platform::Digests digests(shelvora::platform::Digests::With::SHA256);
        for (int i = 0; i < chunks; ++i)
            digests.update(chunk);
        benchmark::DoNotOptimize(digests.finish());
    }
    state.SetBytesProcessed(state.iterations() * chunks * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(BM_SHA256)->Arg(64);

}  // namespace
