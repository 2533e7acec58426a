// Assembling a write body from --set entries, as `create`/`update` do before filtering it: a
// handful of top-level members, nested paths and array elements.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dtoshape/setpath.hpp"

namespace {

using namespace shelvora;

// Returns six fixed entries plus two per author, so 1 author gives 8 and 20 give 46. Indices rise
// from 0 without gaps, as in "authors[0].name=Writer 0" followed by "authors[0].role=author".
std::vector<std::string> setEntries(int authors) {
    std::vector<std::string> entries{"title=Field notes",
                                     "publishable_type=Book",
                                     "published_on=2019-05-15",
                                     "pages=320",
                                     "meta.series.name=Small libraries",
                                     "meta.series.volume=3"};
    for (int i = 0; i < authors; ++i) {
        const std::string at = "authors[" + std::to_string(i) + "]";
        entries.push_back(at + ".name=Writer " + std::to_string(i));
        entries.push_back(at + ".role=author");
    }
    return entries;
}

void BM_SetAssembly(benchmark::State& state) {
    const auto entries = setEntries(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each iteration starts from an empty object, so the nested objects and array elements are
        // created every time; a reused body would already hold them and measure overwriting
        // instead.
        nlohmann::json body = nlohmann::json::object();
        if (!dtoshape::applySets(body, entries))
            state.SkipWithError("--set failed");
        benchmark::DoNotOptimize(body);
    }
    // One item is one entry, which makes the per-item rates of the two sizes comparable.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
BENCHMARK(BM_SetAssembly)->Arg(1)->Arg(20);

}  // namespace
