// One stored-page request as the window's page scheme answers it: address
// resolution, lookup and Brotli decoding of the embedded file.
#include "shell/page_request.hpp"

#include <benchmark/benchmark.h>

namespace {

void resolve(benchmark::State& state, const char* address) {
    const auto pages = oriel::shell::stored_pages();
    for (auto _ : state) {
        auto page = oriel::shell::resolve_page(address, pages);
        benchmark::DoNotOptimize(page);
    }
}

BENCHMARK_CAPTURE(resolve, index_document, "/");
BENCHMARK_CAPTURE(resolve, sync_with_query, "/sync?env=vesk&version=1.0.0&port=%2Fdev%2FttyUSB0");
BENCHMARK_CAPTURE(resolve, theme_css, "/theme.css");
BENCHMARK_CAPTURE(resolve, script, "/assets/main.js");
BENCHMARK_CAPTURE(resolve, unknown_path_falls_back, "/no/such/page");

}  // namespace
