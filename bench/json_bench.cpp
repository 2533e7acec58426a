// Raw re-indenting against a document round trip, on one page of records of about 1 MiB.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/json_raw.hpp"

namespace {

using namespace shelvora;

// Appends whole records until the text reaches 1 MiB. The size is tested before each append, so
// the page overshoots by less than one record, plus the closing bracket. Every benchmark here
// reads this same text, which keeps their rates comparable.
std::string recordPage() {
    std::string page = "[";
    // NOLINTBEGIN(performance-inefficient-string-concatenation): built once, outside the timing
    for (int id = 1; page.size() < (1u << 20); ++id) {
        if (id > 1)
            page += ",";
        const std::string n = std::to_string(id);
        page += R"({"id":)" + n + R"(,"title":"Caf\u00e9 stories, volume )" + n +
                R"(","subtitle":null,"pages":)" + std::to_string(100 + id % 400) +
                R"(,"price":12.50,"language":"en","created_at":"2026-01-02T03:04:05Z",)"
                R"("authors":[{"id":)" +
                n +
                R"(,"name":"Ada \"Quill\" Writer"}],)"
                R"("identifiers":[{"type":"isbn","value":"978-3-16-148410-)" +
                n +
                R"("}],)"
                R"("tags":[],"meta":{},"description":"Line one\nline two with <b>markup</b>."})";
    }
    // NOLINTEND(performance-inefficient-string-concatenation)
    return page + "]";
}

const std::string& page() {
    // Built on the first call; later calls return a reference to the same string.
    static const std::string bytes = recordPage();
    return bytes;
}

void BM_RawIndent(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(core::json::Indent(page(), "  "));
    // Counts input bytes, not the longer indented output, so the rate can be set against the other
    // benchmarks.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
}
BENCHMARK(BM_RawIndent);

void BM_RawCompact(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(core::json::Compact(page()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
}
BENCHMARK(BM_RawCompact);

void BM_RawValidate(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(core::json::Validate(page()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
}
BENCHMARK(BM_RawValidate);

// Keeps member order like the raw path, but still loses escapes and number spelling.
void BM_DomRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(page()).dump(2));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page().size()));
}
BENCHMARK(BM_DomRoundTrip);

}  // namespace
