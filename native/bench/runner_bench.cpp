// Output lines of the tool read and turned into progress events per second.
#include "flashing/espflash/output_lines.hpp"
#include "flashing/espflash/progress_mapping.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Tool-like output: progress lines with rising percentages among log noise.
std::string sample_output(int lines) {
    std::string output;
    for (int i = 0; i < lines; ++i) {
        // The remainder picks one of four line shapes in turn, so the log line without a
        // percentage makes up a quarter of the input.
        switch (i % 4) {
            case 0:
                // Here i is a multiple of 4, so the percentage climbs by 4 and wraps past 100: i =
                // 100 gives 100%, i = 104 gives 3%.
                output += "Writing at 0x" + std::to_string(0x10000 + i * 0x400) + "... (" + std::to_string(i % 101) +
                          "%)\r\n";
                break;
            case 1:
                output +=
                    "[00:00:0" + std::to_string(i % 10) + "] ########################---------- 1234/4096 segment\n";
                break;
            // At i = 2, 6, 10 this gives 1%, 3%, 5%; i = 202 wraps to 0%.
            case 2: output += "Flashing... " + std::to_string((i / 2) % 101) + "%\n"; break;
            default: output += "Chip is ESP32-D0WD-V3 (revision v3.1), crystal 40 MHz\n"; break;
        }
    }
    return output;
}

void lines_mapped(benchmark::State& state) {
    const int line_count = 100000;
    const std::string output = sample_output(line_count);
    std::size_t events = 0;
    for (auto _ : state) {
        // Both objects are rebuilt in each pass, so no pass starts with progress left by the one
        // before.
        oriel::flashing::espflash::OutputLines lines;
        oriel::flashing::espflash::ImageProgress progress("app.bin", 2, 3);
        const auto map = [&](std::string_view line) {
            if (auto event = progress.map_line(line)) {
                // Turning the event into JSON is part of the measured time.
                benchmark::DoNotOptimize(oriel::flashing::to_json(*event));
                ++events;
            }
        };
        // The runner's 8192-byte reads.
        for (std::size_t at = 0; at < output.size(); at += 8192) {
            // Chunks can end in the middle of a line; substr shortens the last one.
            lines.feed(std::string_view(output).substr(at, 8192), map);
        }
        lines.finish(map);
    }
    // Items are input lines, whether or not they yield an event.
    state.SetItemsProcessed(state.iterations() * line_count);
    state.counters["events_per_pass"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(lines_mapped)->Unit(benchmark::kMillisecond);

}  // namespace
