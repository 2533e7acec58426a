// The human list view of one page of 100 publications, as `publications list` renders it
// (the real projection, wrapping, sanitising), with colour and hyperlinks on and off.
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cmd/publications.hpp"
#include "output/list_view.hpp"

namespace {

using namespace shelvora;

std::vector<std::string> publicationPage() {
    std::vector<std::string> records;
    // NOLINTBEGIN(performance-inefficient-string-concatenation): built once, outside the timing
    for (int id = 1; id <= 100; ++id) {
        const std::string n = std::to_string(id);
        records.push_back(R"({"id":)" + n +
                          R"(,"title":"Caf\u00e9 stories and other field notes on the )"
                          R"(cataloguing of small libraries, volume )" +
                          n + R"(","publishable_type":"Book","published_on":"2019-0)" +
                          std::to_string(1 + id % 9) + R"(-15","journal":null,"authors":[{"id":)" +
                          n +
                          R"(,"name":"Ada \"Quill\" Writer"},{"id":7,"name":"Bo Reader"}],)"
                          R"("editors":[],"created_at":"2026-01-02T03:04:05Z"})");
    }
    // NOLINTEND(performance-inefficient-string-concatenation)
    return records;
}

// Discards everything written, so the figure is the rendering alone.
class nullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BM_ListViewPage(benchmark::State& state) {
    const auto records = publicationPage();
    nullBuffer sink;
    std::ostream out(&sink);
    output::ViewOpts opts{.Width = 100,
                          .Color = state.range(0) != 0,
                          .Hyperlinks = state.range(0) != 0,
                          .WebBase = "https://tenant.example"};
    for (auto _ : state) {
        output::ListView view(out, opts, cmd::publicationsListProjection());
        if (!view.WritePage(records))
            state.SkipWithError("render failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
}
BENCHMARK(BM_ListViewPage)->Arg(0)->Arg(1)->ArgName("styled");

}  // namespace
